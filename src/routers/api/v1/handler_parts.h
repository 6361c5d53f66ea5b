#pragma once

#include <string>

#include "pkg/db/store.h"
#include "service/cloud/cloud_api.h"
#include "service/image_store/image_store.h"
#include "service/quellin_image/entry_committer.h"
#include "service/task/local_ip.h"

namespace routers::api::v1 {

// What main hands the handlers: parts not owned, living as long as the
// engine, and the settings the services of a request are made with.
struct HandlerParts {
  db::Store* Store = nullptr;  // the process-wide store, copied into each request's identity
  service::image_store::ImageStore* Images = nullptr;
  service::quellin_image::EntryCommitter* Committer = nullptr;
  const service::CloudApi* Cloud = nullptr;
  std::string ImagePath;                  // the image folder, as configured
  service::task::LocalEndpoint Endpoint;  // where image URLs point
};

}  // namespace routers::api::v1
