#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavlib::net::app {

// The environment variable that names the error-tracking endpoint. When it is
// unset or empty nothing is ever sent.
inline constexpr const char* kErrorTrackingEnv = "ERROR_TRACKING_URL";

// Posts one JSON report {"message": ..., "tags": {...}} to the configured
// endpoint on a background thread; never blocks the caller, never fails it.
void ReportError(const std::string& message, const std::vector<std::pair<std::string, std::string>>& tags);

}  // namespace tavlib::net::app
