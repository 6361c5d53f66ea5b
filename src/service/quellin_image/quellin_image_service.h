#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dto/data.h"
#include "dto/upload_images_dto.h"
#include "pkg/db/store.h"
#include "service/image_store/image_store.h"
#include "service/quellin_image/entry_committer.h"
#include "service/quellin_image/save_images_info_and_log_dto.h"
#include "service/task/local_ip.h"
#include "tavlib/net/engine/context.h"

namespace service::quellin_image {

// The images written for one upload, with the step's own result.
struct UploadImagesOssResult {
  dto::Data Data;  // always "200" with empty data
  std::vector<dto::ImagesVO> Images;
};

// Snapshot intake and retrieval for one request: made afresh by its handler
// and used on that request's thread only.
struct QuellinImageService {
  db::Store* Db = nullptr;             // the shared store, not owned
  image_store::ImageStore* Images = nullptr;  // the image folder, not owned
  EntryCommitter* Committer = nullptr;        // the store's group commit, not owned
  std::optional<db::Tx> Tx;            // a transaction for SaveImagesInfoAndLog alone
  tavlib::net::engine::Context* C = nullptr;  // the request, not owned
  std::string TenantID;
  std::string ShopCode;
  task::LocalEndpoint Endpoint;  // where the image URLs point

  // Validates the required fields, writes the images and stores the entry;
  // "200" answers "图片上传成功".
  dto::Data UploadImages(const dto::UploadImagesDTO& upload);
  // Writes each image as a file (flushed with its group's entries). When one
  // cannot be written completely, the files already written are removed and
  // the step fails with "图片保存失败".
  UploadImagesOssResult UploadImagesOss(const std::vector<dto::ImagesDTO>& images);
  // Stores the entry and the rows of the written images through the group
  // commit, after their files are flushed; when it is surely not stored, the
  // written files are removed again.
  // An empty result code means the work was cut off by an unexpected fault.
  dto::Data SaveDailyRecordAndImages(const std::vector<dto::ImagesVO>& written, const dto::UploadImagesDTO& upload);
  // The inner step, on Tx: inserts the entry, then its image rows.
  dto::Data SaveImagesInfoAndLog(const SaveImagesInfoAndLogDTO& entry);
  // The images of one entry of this tenant and shop, with full URLs on this server.
  dto::Data GetImagesInfo(const std::string& daily_record_uid);
};

// "http://" + local address + ":" + port + "/images", to which an image's
// stored path is appended for its URL; an unset address is looked up afresh
// on each call, so an answer calls this once.
std::string ImageURLPrefix(const task::LocalEndpoint& endpoint);

}  // namespace service::quellin_image
