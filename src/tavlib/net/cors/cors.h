#pragma once

#include "tavlib/net/engine/engine.h"

namespace tavlib::net::cors {

// Middleware: with a non-empty "Origin" the six access-control headers; an
// OPTIONS request is answered 200 with the JSON string "Options Request!".
// Every request is handed on.
tavlib::net::engine::Middleware Cors();

}  // namespace tavlib::net::cors
