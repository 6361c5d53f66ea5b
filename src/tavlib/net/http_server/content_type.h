#pragma once

#include <string>
#include <string_view>

namespace tavlib::net::http_server {

// The media type of a file extension such as ".jpg" (any letter case); "" when unknown.
std::string TypeByExtension(std::string_view ext);
// The media type that the first bytes (up to 512) of a body show, by the usual
// signatures; "text/plain; charset=utf-8" for text, else "application/octet-stream".
std::string DetectContentType(std::string_view data);

}  // namespace tavlib::net::http_server
