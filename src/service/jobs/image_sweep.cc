/*
 * Lets the image store sweep its leftovers, answering from the database whether a path is still in
 * use.
 */
#include "service/jobs/image_sweep.h"

#include <string>

#include "models/image_retention.h"
#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/byte_units.h"

namespace service::jobs {

image_store::SweepResult SweepImageLeftovers(pkg::db::Handle* h, image_store::ImageStore& images) {
  image_store::SweepResult r =
      images.SweepLeftovers([h](const std::string& rel) { return models::ImagePathInUse(h, rel); });
  // A sweep that removed nothing stays silent; under 1 MiB freed is logged as 0MB.
  if (r.Files > 0) {
    tavlib::common::log::Logger.Info("图片清理:未完成的上传留下的文件" + std::to_string(r.Files) + "个,释放" +
                                        std::to_string(r.Bytes / tavlib::common::utils::kBytesPerMiB) + "MB");
  }
  return r;
}

}  // namespace service::jobs
