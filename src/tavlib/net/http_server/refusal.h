#pragma once

#include <string>
#include <string_view>

namespace tavlib::net::http_server {

// The answers the server itself gives when it refuses a request (a body too
// large, a header too large, a target too long, no room or no handler free):
// on an API route the JSON envelope every API answer has, elsewhere plain text.

// Whether `path` (decoded, or the target as received) names an API route.
bool IsApiPath(std::string_view path);

// The envelope's text for a refusal status; empty for other statuses.
std::string_view RefusalText(int status);

// {"code":status,"data":{"resultCode":"500","resultData":text},"msg":text}.
std::string RefusalEnvelope(int status);

constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";

}  // namespace tavlib::net::http_server
