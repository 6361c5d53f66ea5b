#pragma once

#include <string>

namespace service::jobs {

// The shortest text that reads back as exactly `v`: plain decimal for zero
// and for sizes from 0.0001 up to (not including) one million, exponent form
// otherwise ("1.5e+06", "5e-05"); whole numbers carry no point. "NaN",
// "+Inf" and "-Inf" for the special values.
std::string FormatShortestNumber(double v);

}  // namespace service::jobs
