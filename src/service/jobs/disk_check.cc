/*
 * Measures the image folder's volume and logs a warning when too few bytes are free.
 */
#include "service/jobs/disk_check.h"

#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/byte_units.h"

namespace service::jobs {

std::optional<std::string> DiskWarning(const host::DiskStatus& status) {
  // Exactly 2097152 free bytes does not warn.
  if (status.Free >= kDiskFreeWarnBytes) return std::nullopt;
  using tavlib::common::utils::kBytesPerMiB;
  // Whole-number division: 1572864 free bytes show as 1MB, and less than 1 MiB as 0MB.
  return "-----磁盘空间不足-----\n\t已使用空间：" + std::to_string(status.Used / kBytesPerMiB) + "MB\n\t剩余可用空间：" +
         std::to_string(status.Free / kBytesPerMiB) + "MB \n------------------------\n\t请及时处理！";
}

void CheckDiskSize(const std::string& image_path) {
  if (image_path.empty()) return;
  if (auto warning = DiskWarning(host::DiskUsage(image_path))) tavlib::common::log::Logger.Info(*warning);
}

}  // namespace service::jobs
