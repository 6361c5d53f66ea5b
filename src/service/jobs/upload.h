#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "pkg/db/handle.h"
#include "service/cloud/cloud_api.h"
#include "service/image_store/image_store.h"

namespace service::jobs {

// The text before the first "/" of an image origin (all of it without one):
// the computer that took the entry's snapshots.
std::string_view ComputerNameOf(std::string_view image_origin);

// The hourly upload: pushes every entry the cloud has not accepted yet, with
// its images, while the cloud storage service is in force and as far as its
// remaining storage allows, and marks what the cloud accepted; as of `now`, on
// `db`. The entries are those of the shop `cloud` speaks for; the images are
// read from `images`. Failures are logged, never fatal.
void Upload(pkg::db::Handle* db, const cloud::CloudApi& cloud, const image_store::ImageStore& images,
            std::chrono::system_clock::time_point now);

}  // namespace service::jobs
