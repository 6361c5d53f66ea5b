#pragma once

#include <functional>

#include "service/image_store/image_store.h"
#include "service/task/cron_scheduler.h"

namespace service::task {

// The work of the three schedule entries; Quartz fills them with the real jobs.
struct QuartzJobs {
  std::function<void()> CheckDiskSize;
  std::function<void()> CheckVer;
  std::function<void()> Upload;
  std::function<void()> UpdateConfigInfo;  // runs after Upload, on its thread
  std::function<void()> PruneImages;       // runs after UpdateConfigInfo, on its thread; may be empty
};

// Registers, in this order: the hourly disk watch, the midnight version check,
// and the hourly upload followed by the endpoint report and image pruning.
void RegisterQuartzEntries(Scheduler& scheduler, QuartzJobs jobs);

// Creates the schedule in the local time zone, registers the background jobs
// and starts its timer thread; returns at once. The schedule lives until the
// process ends, and so must `images`.
void Quartz(image_store::ImageStore& images);

}  // namespace service::task
