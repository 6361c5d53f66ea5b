#pragma once

#include <string>

#include "pkg/db/store.h"
#include "service/cloud/cloud_api.h"
#include "service/host/local_ip.h"
#include "service/image_store/image_store.h"
#include "service/snapshots/entry_committer.h"

namespace routers::api::v1 {

// What main hands the handlers: parts not owned, living as long as the
// engine, and the settings the services of a request are made with.
struct HandlerParts {
  pkg::db::Store* Store = nullptr;  // the process-wide store, copied into each request's identity
  service::image_store::ImageStore* Images = nullptr;
  service::snapshots::EntryCommitter* Committer = nullptr;
  const service::cloud::CloudApi* Cloud = nullptr;
  std::string ImagePath;                  // the image folder, as configured
  service::host::LocalEndpoint Endpoint;  // where image URLs point
};

}  // namespace routers::api::v1
