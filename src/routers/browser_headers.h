#pragma once

#include "tavlib/net/http_server/engine.h"

namespace routers {

// Middleware for answers that browsers show: the viewer's pages send no
// Referer to anything they link or load (the address carries the LAN's
// names), and image files are never sniffed into another type (an uploaded
// "JPEG" is served as what its name says, never run as HTML or script).
tavlib::net::http_server::Middleware BrowserHeaders();

}  // namespace routers
