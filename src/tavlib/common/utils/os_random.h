#pragma once

#include <cstddef>

#include "tavlib/common/utils/status.h"

namespace tavlib::common::utils {

// Fills `buf` with `len` bytes from the operating system's secure random source.
Status OSRandomBytes(void* buf, size_t len);

}  // namespace tavlib::common::utils
