#pragma once

#include "tavlib/net/engine/context.h"

namespace routers::api::v1 {

void SaveCameraComputerInfo(tavlib::net::engine::Context& c);
void DeleteCameraInfo(tavlib::net::engine::Context& c);
void GetCameraInfo(tavlib::net::engine::Context& c);

}  // namespace routers::api::v1
