#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavlib::net::http_server {

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHTTPDate(std::chrono::sys_seconds t);
// Reads the IMF-fixdate, RFC 850 and asctime forms; nullopt otherwise.
std::optional<std::chrono::sys_seconds> ParseHTTPDate(std::string_view s);

}  // namespace tavlib::net::http_server
