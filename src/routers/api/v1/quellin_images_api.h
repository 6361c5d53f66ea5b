#pragma once

#include "routers/api/v1/handler_parts.h"
#include "service/image_store/image_store.h"
#include "service/quellin_image/entry_committer.h"
#include "tavlib/net/engine/context.h"

namespace routers::api::v1 {

// Writes the images into `images` and stores the entry through `committer`.
void UploadImages(tavlib::net::engine::Context& c, service::image_store::ImageStore* images,
                  service::quellin_image::EntryCommitter* committer);
void GetImagesInfo(tavlib::net::engine::Context& c, const HandlerParts& parts);

}  // namespace routers::api::v1
