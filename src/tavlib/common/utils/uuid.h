#pragma once

#include <string>

#include "tavlib/common/utils/status.h"

namespace tavlib::common::utils {

// A random version-4 UUID (RFC 4122) as 36 lower-case characters with hyphens,
// from the operating system's secure random source.
Result<std::string> NewUUIDv4();

}  // namespace tavlib::common::utils
