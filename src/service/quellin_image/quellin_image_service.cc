/*
 * Takes in uploaded snapshots and answers queries for their stored records. An upload passes
 * through three steps: required fields are checked, images are decoded and written as files, and
 * the entry with its image records goes to the shared committer. Files exist before their rows do,
 * so a step that fails in between has to discard them. Reading goes the other way, from the rows
 * of one entry to full image URLs.
 */
#include "service/quellin_image/quellin_image_service.h"

#include <exception>

#include "models/daily_record.h"
#include "models/image.h"
#include "pkg/setting/app_config.h"
#include "platform/native_path.h"
#include "service/quellin_image/entry_text.h"
#include "service/task/local_ip.h"
#include "service/transaction_messages.h"
#include "tavlib/common/tavlog/logger.h"
#include "tavlib/common/utils/base64.h"
#include "tavlib/common/utils/uuid.h"

namespace service::quellin_image {

namespace {

using Json = nlohmann::ordered_json;
using tavlib::common::tavlog::Logger;

constexpr const char* kImagesNotSaved = "图片保存失败";

}  // namespace

dto::Data QuellinImageService::UploadImages(const dto::UploadImagesDTO& upload) {
  // Only emptiness counts, and only the first failing field is reported.
  const std::pair<const std::string*, const char*> required[] = {
      {&upload.WorkerID, "员工号不能为空"},   {&upload.ComputerName, "电脑名称不能为空"},
      {&upload.Content, "相关详情不能为空"},  {&upload.OperateType, "触发条件不能为空"},
      {&upload.KeyID, "卡号不能为空"},
  };
  // The array order decides which message is returned when several fields are empty.
  for (const auto& [field, message] : required)
    if (field->empty()) return dto::Fail(message);

  UploadImagesOssResult written = UploadImagesOss(upload.ImagesDTOList);
  // Nothing to undo here, as the failing step has already discarded its files.
  if (written.Data.ResultCode != "200") return written.Data;
  dto::Data saved = SaveDailyRecordAndImages(written.Images, upload);
  // Replaces the committer's own success text; on failure its answer passes through unchanged.
  if (saved.ResultCode == "200") saved.ResultData = "图片上传成功";
  return saved;
}

UploadImagesOssResult QuellinImageService::UploadImagesOss(const std::vector<dto::ImagesDTO>& images) {
  UploadImagesOssResult result{dto::Data{"200", nullptr}, {}};
  std::vector<std::string> written;
  // Discards the files written so far and returns an empty image list, so the caller never sees a
  // partial set.
  auto fail = [&](const dto::ImagesDTO& image) {
    // One image short is no upload: the entry is only stored with all of them.
    Logger.Info(image.ImageContent + ":保存失败");
    if (Images != nullptr) Images->Discard(written);
    return UploadImagesOssResult{dto::Fail(kImagesNotSaved), {}};
  };
  for (const auto& image : images) {
    // Checked inside the loop, so an upload without images succeeds even when no image folder is
    // set.
    if (Images == nullptr) return fail(image);
    auto file = Images->Create(tavlib::common::utils::Base64Decode(image.Base64Image));
    if (!file.ok()) {
      Logger.Error(file.message());
      return fail(image);
    }
    // Recorded before the UUID is made, so that a failure there also discards this file.
    written.push_back(*file);
    auto uid = tavlib::common::utils::NewUUIDv4();
    if (!uid.ok()) {
      Logger.Error(uid.message());
      return fail(image);
    }
    Logger.Info("path:" + platform::NativePath(Images->FullPath(*file)));
    dto::ImagesVO vo;
    vo.UID = std::move(*uid);
    vo.Capacity = image.Capacity;
    vo.ShootingTime = image.ShootingTime;
    vo.FileKey = "";
    // Holds the path as the store returned it, without host or port; GetImagesInfo adds those when
    // reading, and the discard step below uses this same value to find the files.
    vo.OssImageURL = *file;
    vo.ImageContent = image.ImageContent;
    result.Images.push_back(std::move(vo));
  }
  return result;
}

dto::Data QuellinImageService::SaveDailyRecordAndImages(const std::vector<dto::ImagesVO>& written,
                                                        const dto::UploadImagesDTO& upload) {
  auto discard = [&] {
    std::vector<std::string> files;
    for (const auto& vo : written) files.push_back(vo.OssImageURL);
    if (Images != nullptr) Images->Discard(files);
  };
  // The entry's texts (the camera-name join above all) are made before the
  // write transaction, which then holds only the statements.
  PendingEntry pending;
  // The files are already on disk, so an exception while copying the texts must be caught here for
  // them to be removed.
  try {
    SaveImagesInfoAndLogDTO& entry = pending.Entry;
    entry.WorkerID = upload.WorkerID;
    entry.Content = TrimSpaces(upload.Content);
    entry.CameraName = JoinCameraNames(upload.ImagesDTOList);
    entry.ComputerName = upload.ComputerName;
    entry.TriggerCondition = upload.OperateType;
    entry.KeyID = RemoveSpaces(upload.KeyID);
    entry.ImagesVOList = written;
    pending.TenantID = TenantID;
    pending.ShopCode = ShopCode;
  } catch (const std::exception& e) {
    Logger.Error(std::string("保存日志中断: ") + e.what());
    discard();
    return dto::Data{"", nullptr};
  }
  // Without a committer nothing can be stored, and this method still has to clean up the files
  // itself.
  if (Committer == nullptr) {
    discard();
    return dto::Fail(kSaveLogBeginFailed);
  }
  // From here on the committer is responsible for the files, removing them if the entry is surely
  // not stored, so discard must not run on its failures.
  return Committer->Store(std::move(pending));
}

dto::Data QuellinImageService::SaveImagesInfoAndLog(const SaveImagesInfoAndLogDTO& entry) {
  // Needs a transaction already placed in Tx. It is neither committed nor rolled back here; that
  // stays with whoever set it.
  if (!Tx) return dto::Fail(kSaveLogBeginFailed);
  return InsertEntry(&*Tx, PendingEntry{entry, TenantID, ShopCode});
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
    // Changes only the loaded record for the answer, not the stored path.
    image.OssImageURL.insert(0, prefix);
    list.push_back(image.ToJson());
  }
  return dto::Ok(std::move(list));
}

std::string ImageURLPrefix() {
  return "http://" + service::task::GetLocalIp() + ":" + setting::AppConfig.Port + image_store::ImageURLPath("");
}

}  // namespace service::quellin_image
