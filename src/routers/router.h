#pragma once

#include <string>
#include <vector>

#include "routers/api/v1/handler_parts.h"
#include "tavlib/net/http_server/engine.h"

namespace routers {

// What main hands the route table: the handlers' parts, and the settings of
// the middleware and the static routes.
struct RouterParts {
  api::v1::HandlerParts Handlers;
  // When set, every API request must carry "Authorization: Bearer <ApiToken>".
  std::string ApiToken;
  std::vector<std::string> AllowedHosts;    // host names besides this computer's own
  std::vector<std::string> AllowedOrigins;  // empty answers every origin
};

// The engine with the middleware, the static image route and the API routes.
tavlib::net::http_server::Engine InitRouter(RouterParts parts = {});

}  // namespace routers
