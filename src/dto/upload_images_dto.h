#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dto/json_field.h"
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

  static constexpr const char* kTypeName = "ImagesDTO";
  // Keys "cameraName", "base64Image", "shootingTime", "capacity", "imageContent".
  static JsonTable<ImagesDTO> Fields();
  nlohmann::ordered_json ToJson() const { return JsonOf(*this); }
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

  static constexpr const char* kTypeName = "UploadImagesDTO";
  // Keys "workerId", "computerName", "imageDTOList", "operateType", "content", "keyID".
  static JsonTable<UploadImagesDTO> Fields();
  nlohmann::ordered_json ToJson() const { return JsonOf(*this); }
};

// Decode a body with the rules of every request body: keys matched exactly,
// else without regard to case; unknown keys skipped; null leaves a field; a
// value of the wrong JSON type fails (the rest is still decoded). The decoded
// record may refer to `body`, which must outlive it.
inline tavlib::common::utils::Status DecodeUploadImagesDTO(tavlib::common::utils::JsonInput body,
                                                           UploadImagesDTO* out) {
  return DecodeJson(body, out);
}

}  // namespace dto
