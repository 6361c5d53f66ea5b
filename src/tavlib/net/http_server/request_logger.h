#pragma once

#include "tavlib/net/http_server/engine.h"

namespace tavlib::net::http_server {

// Middleware: after the rest of the chain, one line on standard output with
// the time, status, latency, client address, method and path with query.
Middleware RequestLogger();

}  // namespace tavlib::net::http_server
