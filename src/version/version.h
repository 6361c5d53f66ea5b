#pragma once

namespace version {

// The service's version, logged at start-up and compared by the version check.
inline constexpr const char* ServerVersion = "v1.0.0";

}  // namespace version
