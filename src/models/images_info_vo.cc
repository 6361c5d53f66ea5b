#include "models/images_info_vo.h"

namespace models {

ImagesInfoVO ImagesInfoVO::FromRow(const db::Row& row) {
  ImagesInfoVO vo;
  vo.ShootingTime = row.Text("shooting_time");
  vo.OssImageURL = row.Text("oss_image_url");
  vo.ImageContent = row.Text("image_content");
  return vo;
}

nlohmann::ordered_json ImagesInfoVO::ToJson() const {
  nlohmann::ordered_json j;
  j["shootingTime"] = ShootingTime;
  j["ossImageURL"] = OssImageURL;
  j["imageContent"] = ImageContent;
  return j;
}

}  // namespace models
