#pragma once

#include <string>
#include <vector>

#include "dto/upload_images_dto.h"
#include "models/daily_record_dto.h"
#include "service/snapshots/images_vo.h"

namespace service::snapshots {

// A work-log entry prepared from an upload, ready to be stored with its images.
struct SaveImagesInfoAndLogDTO {
  std::string WorkerID;
  std::string Content;     // trimmed of spaces at both ends
  std::string CameraName;  // the request's camera names, joined
  std::string ComputerName;
  std::string TriggerCondition;  // the request's operateType
  std::string KeyID;             // without spaces
  std::vector<ImagesVO> ImagesVOList;

  // The entry of `upload` with the images written of it (which it takes).
  static SaveImagesInfoAndLogDTO Of(const dto::UploadImagesDTO& upload, std::vector<ImagesVO> written);
  // The content of the entry's row: its image origin is ComputerName, "/", CameraName.
  models::DailyRecordDTO DailyRecord() const;
  // Completes the image rows for the entry `daily_record_uid` of that tenant
  // and shop; their descriptions lose every space.
  void FinishImageRows(const std::string& tenant_id, const std::string& shop_code,
                       const std::string& daily_record_uid);
};

}  // namespace service::snapshots
