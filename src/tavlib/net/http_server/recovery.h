#pragma once

#include "tavlib/net/http_server/engine.h"

namespace tavlib::net::http_server {

// Middleware: an exception from the rest of the chain answers 500 with an
// empty body when nothing was written yet, and reports the time, the request
// line, its headers ("Authorization" shown as "*"), the fault and the stack on
// standard error. The server and other requests go on.
Middleware Recovery();

}  // namespace tavlib::net::http_server
