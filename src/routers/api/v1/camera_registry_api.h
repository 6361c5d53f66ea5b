/*
 * Declares the camera_registry handlers; the signatures differ from those in
 * camera_computer_info_api.h only in the context type.
 */
#pragma once

#include "routers/api/v1/handler_parts.h"
#include "tavlib/net/http_server/context.h"

namespace routers::api::v1 {

void SaveCameraComputerInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts);
void DeleteCameraInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts);
void GetCameraInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts);

}  // namespace routers::api::v1
