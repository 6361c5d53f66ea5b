#include "service/task/quartz.h"

#include <utility>

#include "service/task/check_ver.h"
#include "service/task/disk_check.h"
#include "service/task/prune_images.h"
#include "service/task/update_config_info.h"
#include "service/task/upload.h"

namespace service::task {

namespace {

// The leading blank is part of the stored expressions; the parser skips it.
constexpr const char* kEveryHour = " 0 0 * * * *";
constexpr const char* kEveryMidnight = " 0 0 0 * * *";

CronExpr MustParse(const char* text) {
  // The expressions above are fixed and valid.
  return *CronExpr::Parse(text);
}

}  // namespace

void RegisterQuartzEntries(Scheduler& scheduler, QuartzJobs jobs) {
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
  auto* zone = new LocalZone();
  auto* scheduler = new Scheduler(*parts.ScheduleClock, *zone);
  db::Store* store = parts.Store;
  image_store::ImageStore& images = *parts.Images;
  const CloudApi& cloud = *parts.Cloud;
  Clock& clock = *parts.ScheduleClock;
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

}  // namespace service::task
