/*
 * Turns an upload into the texts and rows of one work-log entry. Of cleans the texts and takes
 * over the image list, DailyRecord gives the content of the entry's row, and FinishImageRows comes
 * last, because the image rows need the entry's UID.
 */
#include "service/snapshots/save_images_info_and_log_dto.h"

#include <utility>

#include "service/snapshots/entry_text.h"

namespace service::snapshots {

SaveImagesInfoAndLogDTO SaveImagesInfoAndLogDTO::Of(const dto::UploadImagesDTO& upload,
                                                    std::vector<ImagesVO> written) {
  return {
      .WorkerID = upload.WorkerID,
      .Content = TrimSpaces(upload.Content),
      .CameraName = JoinCameraNames(upload.ImagesDTOList),
      .ComputerName = upload.ComputerName,
      .TriggerCondition = upload.OperateType,
      .KeyID = RemoveSpaces(upload.KeyID),
      .ImagesVOList = std::move(written),
  };
}

// ComputerName "PC1" with cameras "A,B" gives the origin "PC1/A,B"; without images it is "PC1/",
// since the slash is added regardless.
models::DailyRecordDTO SaveImagesInfoAndLogDTO::DailyRecord() const {
  return {
      .WorkerID = WorkerID,
      .Content = Content,
      .ImageOrigin = ComputerName + "/" + CameraName,
      .TriggerCondition = TriggerCondition,
      .KeyID = KeyID,
  };
}

void SaveImagesInfoAndLogDTO::FinishImageRows(const std::string& tenant_id, const std::string& shop_code,
                                              const std::string& daily_record_uid) {
  for (ImagesVO& row : ImagesVOList) {
    row.TenantID = tenant_id;
    row.ShopCode = shop_code;
    row.DailyRecordUID = daily_record_uid;
    row.ImageContent = RemoveSpaces(row.ImageContent);
  }
}

}  // namespace service::snapshots
