#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavlib/common/utils/json_decode.h"
#include "tavlib/common/utils/status.h"

namespace dto {

// One snapshot of an upload: the JPEG bytes in base64 and what the client says of it.
struct ImagesDTO {
  std::string CameraName;
  // A decoded request's text refers to the request body (no copy of the image).
  tavlib::common::utils::JsonText Base64Image;
  std::string ShootingTime;  // as the client wrote it, stored unchanged
  double Capacity = 0;       // megabytes, as the client reports it
  std::string ImageContent;

  // Keys "cameraName", "base64Image", "shootingTime", "capacity", "imageContent".
  nlohmann::ordered_json ToJson() const;
};

// The body of an upload: one triggering event with its snapshots. Clients post
// it to this service, and the hourly cloud upload posts the same shape.
struct UploadImagesDTO {
  std::string WorkerID;
  std::string ComputerName;
  std::vector<ImagesDTO> ImagesDTOList;
  std::string OperateType;
  std::string Content;
  std::string KeyID;

  // Keys "workerId", "computerName", "imageDTOList", "operateType", "content", "keyID".
  nlohmann::ordered_json ToJson() const;
};

// One image written to disk, handed to the storing of the work-log entry.
struct ImagesVO {
  std::string UID;
  double Capacity = 0;
  std::string ShootingTime;
  std::string FileKey;      // always empty for local images
  std::string OssImageURL;  // path relative to the image folder, beginning with "/"
  std::string ImageContent;
};

// Decode a body with the rules of every request body: keys matched exactly,
// else without regard to case; unknown keys skipped; null leaves a field; a
// value of the wrong JSON type fails (the rest is still decoded). The decoded
// record may refer to `body`, which must outlive it.
tavlib::common::utils::Status DecodeUploadImagesDTO(tavlib::common::utils::JsonInput body, UploadImagesDTO* out);

}  // namespace dto
