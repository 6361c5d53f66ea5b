#pragma once

#include <chrono>
#include <string>

namespace tavlib::net::http_server {

// Local wall-clock time as the request log and fault reports show it: "2006/01/02 - 15:04:05".
std::string LogTimestamp();
// A duration in the largest fitting unit with three decimals: "512ns", "1.234ms", "2.500s".
std::string FormatLatency(std::chrono::nanoseconds d);

}  // namespace tavlib::net::http_server
