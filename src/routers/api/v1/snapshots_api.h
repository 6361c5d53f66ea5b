#pragma once

#include "routers/api/v1/handler_parts.h"
#include "service/image_store/image_store.h"
#include "service/snapshots/entry_committer.h"
#include "tavlib/net/http_server/context.h"

namespace routers::api::v1 {

// Writes the images into the parts' image store and stores the entry through their committer.
void UploadImages(tavlib::net::http_server::Context& c, const HandlerParts& parts);
void GetImagesInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts);

}  // namespace routers::api::v1
