#pragma once

#include <string>
#include <vector>

#include "tavlib/net/http_server/engine.h"

namespace tavlib::net::cors {

struct CorsOptions {
  // Web origins ("http://host:port") that get the access-control headers, the
  // origin itself as the allowed one. Empty: every origin, answered with "*".
  std::vector<std::string> allowed_origins;
  // Path prefixes (such as "/ui") whose answers never carry the headers: pages
  // of this service that no other origin may read.
  std::vector<std::string> same_origin_prefixes;
};

// Middleware: with a non-empty "Origin" that the options allow, the six
// access-control headers; an OPTIONS request is answered 200 with the JSON
// string "Options Request!". Every request is handed on.
tavlib::net::http_server::Middleware Cors(CorsOptions options = {});

// An origin as browsers send it: lower case, no trailing "/", no default port.
std::string NormaliseOrigin(std::string_view origin);

}  // namespace tavlib::net::cors
