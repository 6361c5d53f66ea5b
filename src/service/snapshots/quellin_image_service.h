#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dto/upload_images_dto.h"
#include "models/images_info_vo.h"
#include "service/host/local_ip.h"
#include "service/image_store/image_store.h"
#include "service/result.h"
#include "service/snapshots/entry_committer.h"
#include "service/snapshots/save_images_info_and_log_dto.h"

namespace service::snapshots {

// Snapshot intake and retrieval. It holds only the parts handed to it, none
// owned, so one may serve any number of requests at once.
struct QuellinImageService {
  image_store::ImageStore* Images = nullptr;  // the image folder
  EntryCommitter* Committer = nullptr;        // the store's group commit
  host::LocalEndpoint Endpoint;               // where the image URLs point

  // Validates the required fields, writes the images and stores the entry;
  // the value is "图片上传成功".
  Result<std::string> UploadImages(const Scope& scope, const dto::UploadImagesDTO& upload) const;
  // Writes each image as a file (flushed with its group's entries). When one
  // cannot be written completely, the files already written are removed and
  // the step fails with "图片保存失败".
  Result<std::vector<ImagesVO>> UploadImagesOss(const std::vector<dto::ImagesDTO>& images) const;
  // Stores the entry and the rows of the written images through the group
  // commit, after their files are flushed; when it is surely not stored, the
  // written files are removed again.
  Result<std::string> SaveDailyRecordAndImages(const Scope& scope, const std::vector<ImagesVO>& written,
                                               const dto::UploadImagesDTO& upload) const;
  // The images of one entry of the scope, with full URLs on this server.
  Result<std::vector<models::ImagesInfoVO>> GetImagesInfo(const Scope& scope, const std::string& daily_record_uid) const;
};

// The images of an entry as their JSON array, in order.
nlohmann::ordered_json ImagesInfoJson(const std::vector<models::ImagesInfoVO>& images);

// "http://" + local address + ":" + port + "/images", to which an image's
// stored path is appended for its URL; an unset address is looked up afresh
// on each call, so an answer calls this once.
std::string ImageURLPrefix(const service::host::LocalEndpoint& endpoint);

}  // namespace service::snapshots
