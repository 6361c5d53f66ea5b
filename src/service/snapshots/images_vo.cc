/*
 * Builds the row for one written image from the client's metadata, leaving entry, tenant and shop
 * for FinishImageRows to fill.
 */
#include "service/snapshots/images_vo.h"

#include <utility>

namespace service::snapshots {

ImagesVO WrittenImage(const dto::ImagesDTO& image, std::string uid, std::string path) {
  ImagesVO vo;
  vo.UID = std::move(uid);
  vo.Capacity = image.Capacity;
  vo.ShootingTime = image.ShootingTime;
  vo.OssImageURL = std::move(path);
  vo.ImageContent = image.ImageContent;
  return vo;
}

}  // namespace service::snapshots
