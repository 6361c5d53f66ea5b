/*
 * Declares the camera and computer record handlers, which take their store from the parts and
 * answer through the engine context.
 */
#pragma once

#include "routers/api/v1/handler_parts.h"
#include "tavlib/net/engine/context.h"

namespace routers::api::v1 {

void SaveCameraComputerInfo(tavlib::net::engine::Context& c, const HandlerParts& parts);
void DeleteCameraInfo(tavlib::net::engine::Context& c, const HandlerParts& parts);
void GetCameraInfo(tavlib::net::engine::Context& c, const HandlerParts& parts);

}  // namespace routers::api::v1
