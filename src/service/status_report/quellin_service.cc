#include "service/status_report/quellin_service.h"

#include <cctype>

#include "pkg/common/identity.h"
#include "service/camera_registry/camera_computer_info_service.h"
#include "service/host/disk_usage.h"
#include "service/status_report/cloud_info_cache.h"
#include "tavlib/common/utils/byte_units.h"
#include "tavlib/common/utils/decimal.h"

namespace service::status_report {

Result<QuellinReport> QuellinService::GetQuellinInfo(const Scope& scope, const std::string& computer_sn) const {
  QuellinReport report;
  QuellinInfo& info = report.Info;

  // The cloud may be slow or silent: the report does not wait for it beyond
  // a moment, and then shows the last figures it had, saying how old they are.
  RecentCloudInfo cloud = Cloud != nullptr ? CloudInfoWithin(*Cloud, kCloudInfoWait) : RecentCloudInfo{};
  const ClientProductVO& product = cloud.Product;
  report.CloudAge = cloud.Age;
  if (!product.DueTime.empty()) {
    auto due = ParseDueDate(product.DueTime);
    if (due && InForceAt(*due, std::chrono::system_clock::now())) {
      info.Type = 1;
      info.DueTime = product.DueTime;
      info.CloudUseSized = product.UsedSize;
      info.CloudTotalSized = product.TotalSize;
    }
  }

  if (!ImagePath.empty()) {
    service::host::DiskStatus disk = service::host::DiskUsage(ImagePath);
    using tavlib::common::utils::Decimal;
    info.LocalTotalSized = Decimal(static_cast<double>(disk.All) / tavlib::common::utils::kBytesPerMiB);
    info.LocalUseSized = Decimal(static_cast<double>(disk.All - disk.Free) / tavlib::common::utils::kBytesPerMiB);
  }

  // The cameras of this shop, whatever identity the request carried.
  auto listing = camera_registry::CameraComputerInfoService::GetCameraInfo(
      Scope{scope.Db, pkg::common::CurTenantIDStr, pkg::common::CurShopCode}, computer_sn);
  if (listing.ok()) info.CameraInfo = camera_registry::CameraInfoJson(*listing);

  return report;
}

}  // namespace service::status_report
