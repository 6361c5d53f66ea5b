#pragma once

#include "pkg/db/handle.h"
#include "service/image_store/image_store.h"

namespace service::jobs {

// The start-up sweep, with any configuration: removes the files that uploads
// cut off or failed (and pruning runs cut off) left pending at the last run
// and that no image row names. Files the service cannot account for are never
// touched. Logs one info line when it removed anything.
image_store::SweepResult SweepImageLeftovers(pkg::db::Handle* h, image_store::ImageStore& images);

}  // namespace service::jobs
