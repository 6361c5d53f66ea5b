#pragma once

#include "routers/api/v1/handler_parts.h"
#include "service/image_store/image_store.h"
#include "service/quellin_image/entry_committer.h"
#include "tavlib/net/engine/context.h"

namespace routers::api::v1 {

// Writes the images into the parts' image store and stores the entry through their committer.
void UploadImages(tavlib::net::engine::Context& c, const HandlerParts& parts);
void GetImagesInfo(tavlib::net::engine::Context& c, const HandlerParts& parts);

}  // namespace routers::api::v1
