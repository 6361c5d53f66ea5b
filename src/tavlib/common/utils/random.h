#pragma once

namespace tavlib::common::utils {

// A uniformly chosen integer in [0, n), or 0 when n <= 0. Thread-safe; the
// process-wide source behind it is seeded once from the operating system.
int RandomInt(int n);

}  // namespace tavlib::common::utils
