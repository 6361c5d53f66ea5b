#pragma once

#include "service/image_store/image_store.h"
#include "service/quellin_image/entry_committer.h"
#include "tavlib/net/engine/engine.h"

namespace routers {

// What the handlers are given by main; not owned, and living as long as the engine.
struct RouterParts {
  service::image_store::ImageStore* Images = nullptr;
  service::quellin_image::EntryCommitter* Committer = nullptr;
};

// The engine with the middleware, the static image route and the API routes.
tavlib::net::engine::Engine InitRouter(RouterParts parts = {});

}  // namespace routers
