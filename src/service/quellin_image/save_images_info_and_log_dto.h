#pragma once

#include <string>
#include <vector>

#include "dto/upload_images_dto.h"

namespace service::quellin_image {

// A work-log entry prepared from an upload, ready to be stored with its images.
struct SaveImagesInfoAndLogDTO {
  std::string WorkerID;
  std::string Content;     // trimmed of spaces at both ends
  std::string CameraName;  // the request's camera names, joined
  std::string ComputerName;
  std::string TriggerCondition;  // the request's operateType
  std::string KeyID;             // without spaces
  std::vector<dto::ImagesVO> ImagesVOList;
};

}  // namespace service::quellin_image
