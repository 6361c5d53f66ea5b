#pragma once

#include <cstdint>

namespace tavlib::common::utils {

// Bytes in the "MB" that logs, warnings and settings speak of (a mebibyte).
inline constexpr std::uint64_t kBytesPerMiB = 1u << 20;

}  // namespace tavlib::common::utils
