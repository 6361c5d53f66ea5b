#pragma once

#include "tavlib/net/engine/engine.h"

namespace routers {

// The engine with the middleware, the static image route and the API routes.
tavlib::net::engine::Engine InitRouter();

}  // namespace routers
