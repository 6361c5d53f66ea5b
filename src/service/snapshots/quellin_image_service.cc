/*
 * Takes an upload from its field checks through the image files to a stored work-log entry, and
 * reads an entry's images back with full URLs. UploadImages runs the steps in order: the files are
 * written first, then their paths travel as rows into SaveDailyRecordAndImages, which prepares the
 * texts and hands everything to the committer. A failure before that hand-over discards the files
 * here; after it, clean-up is the committer's task. The methods are const and keep no state
 * between calls.
 */
#include "service/snapshots/quellin_image_service.h"

#include <exception>

#include "models/daily_record.h"
#include "models/image.h"
#include "platform/native_path.h"
#include "service/host/local_ip.h"
#include "service/transaction_messages.h"
#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/base64.h"
#include "tavlib/common/utils/uuid.h"

namespace service::snapshots {

namespace {

using tavlib::common::log::Logger;

constexpr const char* kImagesNotSaved = "图片保存失败";

}  // namespace

Result<std::string> QuellinImageService::UploadImages(const Scope& scope, const dto::UploadImagesDTO& upload) const {
  // Only emptiness counts, and only the first failing field is reported.
  const std::pair<const std::string*, const char*> required[] = {
      {&upload.WorkerID, "员工号不能为空"},   {&upload.ComputerName, "电脑名称不能为空"},
      {&upload.Content, "相关详情不能为空"},  {&upload.OperateType, "触发条件不能为空"},
      {&upload.KeyID, "卡号不能为空"},
  };
  // The table's order decides the answer: with WorkerID and KeyID both empty, the message is the
  // one for WorkerID. A field holding a single space passes.
  for (const auto& [field, message] : required)
    if (field->empty()) return Invalid(message);

  auto written = UploadImagesOss(upload.ImagesDTOList);
  if (!written.ok()) return written.error();
  auto saved = SaveDailyRecordAndImages(scope, *written, upload);
  if (!saved.ok()) return saved.error();
  // The committer's own success text is dropped here; only its errors reach the caller unchanged.
  return std::string("图片上传成功");
}

Result<std::vector<ImagesVO>> QuellinImageService::UploadImagesOss(
    const std::vector<dto::ImagesDTO>& images) const {
  std::vector<ImagesVO> result;
  std::vector<std::string> written;
  auto fail = [&](const dto::ImagesDTO& image) {
    // One image short is no upload: the entry is only stored with all of them.
    Logger.Info(image.ImageContent + ":保存失败");
    if (Images != nullptr) Images->Discard(written);
    return Failed(kImagesNotSaved);
  };
  for (const auto& image : images) {
    // Tested inside the loop, so an upload without images yields an empty list and goes on even
    // when no image folder is set.
    if (Images == nullptr) return fail(image);
    auto file = Images->Create(tavlib::common::utils::Base64Decode(image.Base64Image));
    if (!file.ok()) {
      Logger.Error(file.message());
      return fail(image);
    }
    // Recorded before the UUID is made, so that a failure there also discards the file just
    // created.
    written.push_back(*file);
    auto uid = tavlib::common::utils::NewUUIDv4();
    if (!uid.ok()) {
      Logger.Error(uid.message());
      return fail(image);
    }
    Logger.Info("path:" + platform::NativePath(Images->FullPath(*file)));
    result.push_back(WrittenImage(image, std::move(*uid), *file));
  }
  return result;
}

Result<std::string> QuellinImageService::SaveDailyRecordAndImages(const Scope& scope,
                                                                  const std::vector<ImagesVO>& written,
                                                                  const dto::UploadImagesDTO& upload) const {
  // OssImageURL still holds the relative path that Create returned, the same form UploadImagesOss
  // passes to Discard.
  auto discard = [&] {
    std::vector<std::string> files;
    for (const auto& vo : written) files.push_back(vo.OssImageURL);
    if (Images != nullptr) Images->Discard(files);
  };
  // The entry's texts (the camera-name join above all) are made before the
  // write transaction, which then holds only the statements. Only a failed
  // allocation throws here.
  PendingEntry pending;
  try {
    // Of receives a copy of `written`, so discard can still read the paths when something here
    // throws.
    pending.Entry = SaveImagesInfoAndLogDTO::Of(upload, written);
    pending.TenantID = scope.TenantID;
    pending.ShopCode = scope.ShopCode;
  } catch (const std::exception& e) {
    Logger.Error(std::string("保存日志中断: ") + e.what());
    discard();
    return Interrupted();
  }
  if (Committer == nullptr) {
    discard();
    return Failed(kSaveLogBeginFailed);
  }
  // No discard on failure from here on: the committer removes files only when the entry is surely
  // not stored, and removing them here could strip an entry whose commit went through.
  return Committer->Store(std::move(pending));
}

Result<std::vector<models::ImagesInfoVO>> QuellinImageService::GetImagesInfo(const Scope& scope,
                                                                            const std::string& daily_record_uid) const {
  if (daily_record_uid.empty()) return Invalid("日志UID不能为空");
  models::Image query;
  query.Db = scope.Db;
  query.TenantID = scope.TenantID;
  query.ShopCode = scope.ShopCode;
  query.DailyRecordUID = daily_record_uid;
  auto images = query.GetImagesInfo();
  if (!images.ok()) return Failed("获取日志图片信息失败");
  const std::string prefix = ImageURLPrefix(Endpoint);
  // Stored paths begin with "/", so the prefix needs no slash at its end: ".../images" and
  // "/day/a.jpeg" give ".../images/day/a.jpeg".
  for (auto& image : *images) image.OssImageURL.insert(0, prefix);
  return std::move(*images);
}

nlohmann::ordered_json ImagesInfoJson(const std::vector<models::ImagesInfoVO>& images) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& image : images) list.push_back(image.ToJson());
  return list;
}

std::string ImageURLPrefix(const service::host::LocalEndpoint& endpoint) {
  return "http://" + service::host::GetLocalIp(endpoint.LocalIp) + ":" + endpoint.Port + image_store::ImageURLPath("");
}

}  // namespace service::snapshots
