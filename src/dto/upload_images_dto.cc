/*
 * Ties the JSON keys of an upload body and its snapshots to struct members, one table per type,
 * which ToJson hands on through JsonOf.
 */
#include "dto/upload_images_dto.h"

namespace dto {

JsonTable<ImagesDTO> ImagesDTO::Fields() {
  // Static storage keeps the array alive after the return, so a table that merely refers to it
  // stays valid.
  static constexpr JsonField<ImagesDTO> kFields[] = {
      {"cameraName", &ImagesDTO::CameraName},     {"base64Image", &ImagesDTO::Base64Image},
      {"shootingTime", &ImagesDTO::ShootingTime}, {"capacity", &ImagesDTO::Capacity},
      {"imageContent", &ImagesDTO::ImageContent},
  };
  return kFields;
}

JsonTable<UploadImagesDTO> UploadImagesDTO::Fields() {
  static constexpr JsonField<UploadImagesDTO> kFields[] = {
      {"workerId", &UploadImagesDTO::WorkerID},
      {"computerName", &UploadImagesDTO::ComputerName},
      {"imageDTOList", ListOf<&UploadImagesDTO::ImagesDTOList>()},
      {"operateType", &UploadImagesDTO::OperateType},
      {"content", &UploadImagesDTO::Content},
      {"keyID", &UploadImagesDTO::KeyID},
  };
  return kFields;
}

}  // namespace dto
