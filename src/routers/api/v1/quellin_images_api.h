#pragma once

#include "tavlib/net/engine/context.h"

namespace routers::api::v1 {

void UploadImages(tavlib::net::engine::Context& c);
void GetImagesInfo(tavlib::net::engine::Context& c);

}  // namespace routers::api::v1
