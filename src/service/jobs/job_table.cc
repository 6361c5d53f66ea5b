#include "service/jobs/job_table.h"

#include <utility>

#include "service/jobs/check_ver.h"
#include "service/jobs/disk_check.h"
#include "service/jobs/prune_images.h"
#include "service/jobs/update_config_info.h"
#include "service/jobs/upload.h"

namespace service::jobs {

namespace {

// The leading blank is part of the stored expressions; the parser skips it.
constexpr const char* kEveryHour = " 0 0 * * * *";
constexpr const char* kEveryMidnight = " 0 0 0 * * *";

tavlib::cron::CronExpr MustParse(const char* text) {
  // The expressions above are fixed and valid.
  return *tavlib::cron::CronExpr::Parse(text);
}

}  // namespace

void RegisterQuartzEntries(tavlib::cron::Scheduler& scheduler, QuartzJobs jobs) {
  scheduler.Add("CheckDiskSize", MustParse(kEveryHour), std::move(jobs.CheckDiskSize));
  scheduler.Add("CheckVer", MustParse(kEveryMidnight), std::move(jobs.CheckVer));
  scheduler.Add("Upload", MustParse(kEveryHour),
                [upload = std::move(jobs.Upload), report = std::move(jobs.UpdateConfigInfo),
                 prune = std::move(jobs.PruneImages)] {
                  upload();
                  report();
                  // Last, so that neither the report nor the next upload waits for it.
                  if (prune) prune();
                });
}

void Quartz(const QuartzParts& parts) {
  // Never destroyed: the schedule runs until the process ends, and tearing it
  // down at exit would wait for jobs that exit is meant to cut off.
  auto* zone = new tavlib::cron::LocalZone();
  auto* scheduler = new tavlib::cron::Scheduler(*parts.ScheduleClock, *zone);
  pkg::db::Store* store = parts.Store;
  image_store::ImageStore& images = *parts.Images;
  const cloud::CloudApi& cloud = *parts.Cloud;
  tavlib::cron::Clock& clock = *parts.ScheduleClock;
  RegisterQuartzEntries(
      *scheduler,
      QuartzJobs{
          .CheckDiskSize = [folder = parts.ImagePath] { CheckDiskSize(folder); },
          .CheckVer = [&cloud] { CheckVer(cloud); },
          .Upload = [store, &cloud, &images, &clock] { Upload(store, cloud, images, clock.Now()); },
          .UpdateConfigInfo = [&cloud, endpoint = parts.Endpoint,
                               folder = parts.ImagePath] { UpdateConfigInfo(cloud, endpoint, folder); },
          .PruneImages = [store, &images, &clock,
                          rules = parts.Retention] { PruneImages(store, images, rules, clock.Now()); },
      });
  scheduler->Start();
}

}  // namespace service::jobs
