/*
 * Sends stored work-log entries that are still pending to the cloud and marks the accepted ones.
 * Upload first checks that the storage product is in force and works out the free space, then
 * loads the pending entries and handles them one at a time: gather the images, compare their size
 * with the free space, post, mark. The free space is a running figure shared by the whole loop, so
 * an entry's outcome depends on those accepted before it.
 */
#include "service/jobs/upload.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dto/upload_images_dto.h"
#include "models/daily_record.h"
#include "models/image.h"
#include "pkg/db/store.h"
#include "platform/files.h"
#include "service/cloud/cloud_api.h"
#include "service/jobs/upload_number.h"
#include "service/status_report/cloud_info.h"
#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/base64.h"
#include "tavlib/net/http_server/context.h"

namespace service::jobs {

using namespace std::chrono;
using tavlib::common::log::Logger;
using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

// The result points into the caller's characters, so Upload copies it into a string of its own.
std::string_view ComputerNameOf(std::string_view image_origin) {
  return image_origin.substr(0, image_origin.find('/'));
}

void Upload(pkg::db::Handle* db, const cloud::CloudApi& cloud, const image_store::ImageStore& image_store,
            system_clock::time_point now) {
  const cloud::CloudEndpoints& shop = cloud.Endpoints();
  status_report::ClientProductVO product = status_report::GetCloudInfo(cloud);
  if (product.DueTime.empty()) return;
  std::optional<sys_seconds> due = status_report::ParseDueDate(product.DueTime);
  if (!due || !status_report::InForceAt(*due, now)) return;
  double remaining = product.TotalSize - product.UsedSize;

  models::DailyRecord records;
  records.Db = db;
  records.TenantID = shop.TenantID;
  records.ShopCode = shop.ShopCode;
  models::UnUploadRecords pending = records.GetUnUploadRecord();
  if (!pending.Failure.ok()) {
    Logger.Error("查找未上传记录失败:" + pending.Failure.message());
    return;
  }

  for (models::DailyRecord& entry : pending.Records) {
    dto::UploadImagesDTO body;
    body.WorkerID = entry.WorkerID;
    body.ComputerName = std::string(ComputerNameOf(entry.ImageOrigin));
    body.OperateType = entry.TriggerCondition;
    body.Content = entry.Content;
    body.KeyID = entry.KeyID;
    double sum = 0;

    models::Image images;
    images.Db = db;
    images.TenantID = shop.TenantID;
    images.ShopCode = shop.ShopCode;
    images.DailyRecordUID = entry.UID;
    // A failed image query sends the entry without images.
    if (Result<std::vector<models::Image>> rows = images.GetImageDetailInfo(); rows.ok()) {
      for (const models::Image& row : *rows) {
        Result<std::string> bytes = platform::ReadWholeFile(image_store.FullPath(row.OssImageURL));
        if (!bytes.ok()) {
          Logger.Error("读取文件失败:" + bytes.message());
          continue;
        }
        dto::ImagesDTO item;
        item.Base64Image = tavlib::common::utils::Base64Encode(*bytes);
        item.ShootingTime = row.ShootingTime;
        item.Capacity = row.Capacity;
        item.ImageContent = row.ImageContent;
        body.ImagesDTOList.push_back(std::move(item));
        sum += row.Capacity;
      }
    }

    // Skips this entry only, so a smaller one later can still fit. With 10 remaining and entries
    // of 8, 5 and 2, the 8 is sent and leaves 2, the 5 is skipped, and the 2 is sent because an
    // exact fit is allowed.
    if (sum > remaining) {
      Logger.Info(">>>>>>>>>>>线上空间不足:剩余空间:" + FormatShortestNumber(remaining) + "MB");
      continue;
    }
    if (Status sent = cloud.PostUploadImages(tavlib::net::http_server::EncodeJSON(body.ToJson())); !sent.ok()) {
      Logger.Error("上传云端失败:" + sent.message());
      continue;
    }
    // Reached only after the cloud took the entry; the skips above leave it unmarked.
    entry.IsUpload = 1;
    if (Status saved = records.UpdateDailyRecord(entry); !saved.ok()) Logger.Error(saved.message());
    // Lowered even when saving the mark failed, because the cloud already holds the images.
    remaining -= sum;
  }
}

}  // namespace service::jobs
