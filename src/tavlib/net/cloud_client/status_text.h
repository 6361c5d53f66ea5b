#pragma once

#include <string>

namespace tavlib::net::cloud_client {

// The standard reason phrase of an HTTP status ("Bad Gateway" for 502), or ""
// for a status that has none.
std::string StatusText(int status);

}  // namespace tavlib::net::cloud_client
