#pragma once

#include <cstddef>

#include "base/status.h"

namespace platform {

// Fills `buf` with `len` bytes from the operating system's secure random source.
base::Status OSRandomBytes(void* buf, size_t len);

}  // namespace platform
