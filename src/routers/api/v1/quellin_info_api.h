/*
 * Declares the handler for quellin info requests.
 */
#pragma once

#include "tavlib/net/engine/context.h"

namespace routers::api::v1 {

void GetQuellinInfo(tavlib::net::engine::Context& c);

}  // namespace routers::api::v1
