#pragma once

#include <string>
#include <string_view>

namespace tavlib::net::cloud_client {

// The text a caller sees when the cloud answered `status` outside 200..207
// with `body`: a reason phrase, a text carried in the error body, or the
// generic "server busy" text.
std::string FailedStatusMessage(int status, std::string_view body);

// Whether the body of a failed `status` is read at all (not for 401 and 403).
bool FailedStatusReadsBody(int status);

inline constexpr const char* kServerBusyMessage = "服务器太忙了，请稍后再试！";

}  // namespace tavlib::net::cloud_client
