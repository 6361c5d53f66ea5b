/*
 * Declares the handler that answers the report for one computer's "computerSN".
 */
#pragma once

#include "routers/api/v1/handler_parts.h"
#include "tavlib/net/http_server/context.h"

namespace routers::api::v1 {

void GetQuellinInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts);

}  // namespace routers::api::v1
