#include "service/quellin/quellin_service.h"

#include <cctype>

#include "pkg/common/identity.h"
#include "pkg/setting/app_config.h"
#include "service/camera_computer_info/camera_computer_info_service.h"
#include "service/quellin/cloud_info_cache.h"
#include "service/quellin/quellin_info.h"
#include "service/task/disk_usage.h"
#include "tavlib/common/utils/byte_units.h"
#include "tavlib/common/utils/decimal.h"

namespace service {

dto::Data QuellinService::GetQuellinInfo(const std::string& computer_sn) {
  QuellinInfo info;

  // The cloud may be slow or silent: the report does not wait for it beyond
  // a moment, and then shows the last figures it had, saying how old they are.
  RecentCloudInfo cloud = CloudInfoWithin(kCloudInfoWait);
  const ClientProductVO& product = cloud.Product;
  if (cloud.Age && C != nullptr) C->SetHeader(kCloudInfoAgeHeader, std::to_string(cloud.Age->count()));
  if (!product.DueTime.empty()) {
    auto due = ParseDueDate(product.DueTime);
    if (due && InForceAt(*due, std::chrono::system_clock::now())) {
      info.Type = 1;
      info.DueTime = product.DueTime;
      info.CloudUseSized = product.UsedSize;
      info.CloudTotalSized = product.TotalSize;
    }
  }

  if (!setting::AppConfig.ImagePath.empty()) {
    task::DiskStatus disk = task::DiskUsage(setting::AppConfig.ImagePath);
    using tavlib::common::utils::Decimal;
    info.LocalTotalSized = Decimal(static_cast<double>(disk.All) / tavlib::common::utils::kBytesPerMiB);
    info.LocalUseSized = Decimal(static_cast<double>(disk.All - disk.Free) / tavlib::common::utils::kBytesPerMiB);
  }

  // The cameras of this shop, whatever identity the request carried.
  CameraComputerInfoService cameras;
  cameras.Db = Db;
  cameras.TenantID = common::CurTenantIDStr;
  cameras.ShopCode = common::CurShopCode;
  cameras.C = C;
  dto::Data listing = cameras.GetCameraInfo(computer_sn);
  if (listing.ResultCode == "200" && listing.ResultData.is_array()) info.CameraInfo = std::move(listing.ResultData);

  return dto::Ok(info.ToJson());
}

}  // namespace service
