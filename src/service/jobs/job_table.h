#pragma once

#include <functional>
#include <string>

#include "pkg/db/store.h"
#include "service/cloud/cloud_api.h"
#include "service/host/local_ip.h"
#include "service/image_store/image_store.h"
#include "service/jobs/prune_images.h"
#include "tavlib/cron/cron_scheduler.h"

namespace service::jobs {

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
void RegisterQuartzEntries(tavlib::cron::Scheduler& scheduler, QuartzJobs jobs);

// What main hands the background jobs: the parts it made once, which must
// live until the process ends, and the settings the jobs use.
struct QuartzParts {
  pkg::db::Store* Store = nullptr;
  image_store::ImageStore* Images = nullptr;
  const cloud::CloudApi* Cloud = nullptr;
  tavlib::cron::Clock* ScheduleClock = nullptr;  // the schedule's time and the jobs' present
  std::string ImagePath;   // the disk watch's folder and the reported image folder
  host::LocalEndpoint Endpoint;  // the reported address
  RetentionRules Retention;
};

// Creates the schedule on `parts.ScheduleClock` in the local time zone, registers the
// background jobs and starts its timer thread; returns at once. The schedule
// lives until the process ends.
void Quartz(const QuartzParts& parts);

}  // namespace service::jobs
