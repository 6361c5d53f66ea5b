#pragma once

namespace tavlib::common::utils {

// `value` rounded to two decimals: written with two digits after the point,
// rounded from its exact binary value with halves to even, and read back as
// the nearest double. 953.6743164 -> 953.67.
double Decimal(double value);

}  // namespace tavlib::common::utils
