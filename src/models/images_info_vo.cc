/*
 * Turns rows of an image query into client JSON, with one field table driving both the reading and
 * the writing.
 */
#include "models/images_info_vo.h"

namespace models {

FieldTable<ImagesInfoVO> ImagesInfoVO::Fields() {
  // No column types: no table is created from these.
  static constexpr Field<ImagesInfoVO> kFields[] = {
      {"shooting_time", nullptr, "shootingTime", &ImagesInfoVO::ShootingTime},
      {"oss_image_url", nullptr, "ossImageURL", &ImagesInfoVO::OssImageURL},
      {"image_content", nullptr, "imageContent", &ImagesInfoVO::ImageContent},
  };
  return kFields;
}

ImagesInfoVO ImagesInfoVO::FromRow(const pkg::db::Row& row) { return ReadRow(Fields(), row); }

nlohmann::ordered_json ImagesInfoVO::ToJson() const { return JsonOf(Fields(), *this); }

}  // namespace models
