#include "service/quellin_image/quellin_image_service.h"

#include <exception>

#include "models/daily_record.h"
#include "models/image.h"
#include "pkg/setting/app_config.h"
#include "platform/files.h"
#include "service/quellin_image/entry_text.h"
#include "service/quellin_image/write_file.h"
#include "service/task/local_ip.h"
#include "tavlib/common/tavlog/logger.h"
#include "tavlib/common/utils/uuid.h"

namespace service::quellin_image {

namespace {

using Json = nlohmann::ordered_json;
using tavlib::common::tavlog::Logger;

constexpr const char* kImageExt = "jpeg";
constexpr const char* kImagesNotSaved = "图片保存失败";
// Up to this many images each file is flushed on its own; a larger upload
// writes them all and flushes the file system once, which costs one disk
// round trip instead of two per image.
constexpr size_t kFlushEachImageUpTo = 8;

// Takes back the files of an upload that ends without its entry, so that the
// client can send it again without leaving a second copy behind.
void RemoveImageFile(const std::string& relative) {
  tavlib::common::utils::Status s = platform::RemoveFile(setting::AppConfig.ImagePath + relative);
  if (!s.ok()) Logger.Error(s.message());
}

void RemoveWritten(const std::vector<dto::ImagesVO>& written) {
  for (const auto& vo : written) RemoveImageFile(vo.OssImageURL);
}

}  // namespace

dto::Data QuellinImageService::UploadImages(const dto::UploadImagesDTO& upload) {
  // Only emptiness counts, and only the first failing field is reported.
  const std::pair<const std::string*, const char*> required[] = {
      {&upload.WorkerID, "员工号不能为空"},   {&upload.ComputerName, "电脑名称不能为空"},
      {&upload.Content, "相关详情不能为空"},  {&upload.OperateType, "触发条件不能为空"},
      {&upload.KeyID, "卡号不能为空"},
  };
  for (const auto& [field, message] : required)
    if (field->empty()) return dto::Fail(message);

  UploadImagesOssResult written = UploadImagesOss(upload.ImagesDTOList);
  if (written.Data.ResultCode != "200") return written.Data;
  dto::Data saved = SaveDailyRecordAndImages(written.Images, upload);
  if (saved.ResultCode == "200") saved.ResultData = "图片上传成功";
  return saved;
}

UploadImagesOssResult QuellinImageService::UploadImagesOss(const std::vector<dto::ImagesDTO>& images) {
  UploadImagesOssResult result{dto::Data{"200", nullptr}, {}};
  const platform::Durability durability =
      images.size() > kFlushEachImageUpTo ? platform::Durability::kBatch : platform::Durability::kNow;
  for (const auto& image : images) {
    WriteFileResult file = WriteFile(image.Base64Image, kImageExt, durability);
    auto uid = tavlib::common::utils::NewUUIDv4();
    if (file.Ok && !uid.ok()) {
      Logger.Error(uid.message());
      RemoveImageFile(file.Path);
    }
    if (!file.Ok || !uid.ok()) {
      // One image short is no upload: the entry is only stored with all of them.
      Logger.Info(image.ImageContent + ":保存失败");
      RemoveWritten(result.Images);
      return UploadImagesOssResult{dto::Fail(kImagesNotSaved), {}};
    }
    dto::ImagesVO vo;
    vo.UID = std::move(*uid);
    vo.Capacity = image.Capacity;
    vo.ShootingTime = image.ShootingTime;
    vo.FileKey = "";
    vo.OssImageURL = std::move(file.Path);
    vo.ImageContent = image.ImageContent;
    result.Images.push_back(std::move(vo));
  }
  if (durability == platform::Durability::kBatch && !result.Images.empty()) {
    tavlib::common::utils::Status synced = platform::SyncFilesBelow(setting::AppConfig.ImagePath);
    if (!synced.ok()) {
      Logger.Error(synced.message());
      RemoveWritten(result.Images);
      return UploadImagesOssResult{dto::Fail(kImagesNotSaved), {}};
    }
  }
  return result;
}

dto::Data QuellinImageService::SaveDailyRecordAndImages(const std::vector<dto::ImagesVO>& written,
                                                        const dto::UploadImagesDTO& upload) {
  // The entry's texts (the camera-name join above all) are made before the
  // write transaction, which then holds only the statements.
  SaveImagesInfoAndLogDTO entry;
  try {
    entry.WorkerID = upload.WorkerID;
    entry.Content = TrimSpaces(upload.Content);
    entry.CameraName = JoinCameraNames(upload.ImagesDTOList);
    entry.ComputerName = upload.ComputerName;
    entry.TriggerCondition = upload.OperateType;
    entry.KeyID = RemoveSpaces(upload.KeyID);
    entry.ImagesVOList = written;
  } catch (const std::exception& e) {
    Logger.Error(std::string("保存日志中断: ") + e.what());
    RemoveWritten(written);
    return dto::Data{"", nullptr};
  }

  auto tx = Db ? Db->Begin() : tavlib::common::utils::Result<db::Tx>(tavlib::common::utils::Status::Error("no store"));
  if (!tx.ok()) {
    Logger.Error(tx.message());
    RemoveWritten(written);
    return dto::Fail("保存日志开启事务失败");
  }
  Tx.emplace(std::move(*tx));

  dto::Data inner;
  try {
    inner = SaveImagesInfoAndLog(entry);
  } catch (const std::exception& e) {
    Logger.Error(std::string("保存日志中断: ") + e.what());
    if (Tx->Rollback().ok()) RemoveWritten(written);
    Tx.reset();
    return dto::Data{"", nullptr};
  } catch (...) {
    Logger.Error("保存日志中断");
    if (Tx->Rollback().ok()) RemoveWritten(written);
    Tx.reset();
    return dto::Data{"", nullptr};
  }

  // Files go with a failure only where the entry is surely not stored; after a
  // failed commit or rollback the database may still hold it.
  if (inner.ResultCode == "200") {
    tavlib::common::utils::Status s = Tx->Commit();
    Tx.reset();
    if (!s.ok()) {
      Logger.Error(s.message());
      return dto::Fail("保存摄像头信息事务提交失败");
    }
    return dto::Data{"200", inner.ResultData};
  }
  tavlib::common::utils::Status s = Tx->Rollback();
  Tx.reset();
  if (!s.ok()) {
    Logger.Error(s.message());
    return dto::Fail("保存摄像头信息事物回滚失败");
  }
  RemoveWritten(written);
  return dto::Fail(inner.ResultData);
}

dto::Data QuellinImageService::SaveImagesInfoAndLog(const SaveImagesInfoAndLogDTO& entry) {
  models::DailyRecordDTO record;
  record.WorkerID = entry.WorkerID;
  record.Content = entry.Content;
  record.TriggerCondition = entry.TriggerCondition;
  record.KeyID = entry.KeyID;
  record.ImageOrigin = entry.ComputerName + "/" + entry.CameraName;

  models::DailyRecord daily;
  daily.Db = &*Tx;
  daily.TenantID = TenantID;
  daily.ShopCode = ShopCode;
  auto uid = daily.AddDailyRecord(record);
  if (!uid.ok() || uid->empty()) {
    if (!uid.ok()) Logger.Error(uid.message());
    return dto::Fail("青岚触发日志保存失败");
  }

  std::vector<models::Image> rows;
  rows.reserve(entry.ImagesVOList.size());
  for (const auto& vo : entry.ImagesVOList) {
    models::Image row;
    row.UID = vo.UID;
    row.FileKey = vo.FileKey;
    row.TenantID = TenantID;
    row.ShopCode = ShopCode;
    row.OssImageURL = vo.OssImageURL;
    row.Capacity = vo.Capacity;
    row.DailyRecordUID = *uid;
    row.ShootingTime = vo.ShootingTime;
    row.ImageContent = RemoveSpaces(vo.ImageContent);
    rows.push_back(std::move(row));
  }
  if (!rows.empty()) {
    models::Image images;
    images.Db = &*Tx;
    images.TenantID = TenantID;
    images.ShopCode = ShopCode;
    tavlib::common::utils::Status s = images.SaveImagesInfo(rows);
    if (!s.ok()) {
      Logger.Error(s.message());
      return dto::Fail("青岚日志图片保存失败");
    }
  }
  return dto::Ok("保存图片记录和日志成功");
}

dto::Data QuellinImageService::GetImagesInfo(const std::string& daily_record_uid) {
  if (daily_record_uid.empty()) return dto::Fail("日志UID不能为空");
  models::Image query;
  query.Db = Db;
  query.TenantID = TenantID;
  query.ShopCode = ShopCode;
  query.DailyRecordUID = daily_record_uid;
  auto images = query.GetImagesInfo();
  if (!images.ok()) return dto::Fail("获取日志图片信息失败");
  const std::string prefix = ImageURLPrefix();
  Json list = Json::array();
  for (auto& image : *images) {
    image.OssImageURL.insert(0, prefix);
    list.push_back(image.ToJson());
  }
  return dto::Ok(std::move(list));
}

std::string ImageURLPrefix() {
  return "http://" + service::task::GetLocalIp() + ":" + setting::AppConfig.Port + "/images";
}

}  // namespace service::quellin_image
