#pragma once

#include <cstddef>

#include "tavlib/common/utils/status.h"

namespace platform {

// Fills `buf` with `len` bytes from the operating system's secure random source.
tavlib::common::utils::Status OSRandomBytes(void* buf, size_t len);

}  // namespace platform
