#pragma once

#include <string>

#include "dto/upload_images_dto.h"
#include "models/image.h"

namespace service::snapshots {

// One image written to disk: the image row it is stored as, before the row
// knows its entry and scope. UID, Capacity, ShootingTime, FileKey (always
// empty), OssImageURL (the path relative to the image folder, beginning with
// "/") and ImageContent (as the client sent it) are set.
using ImagesVO = models::Image;

// The written image of `image`, stored under `uid` at `path`.
ImagesVO WrittenImage(const dto::ImagesDTO& image, std::string uid, std::string path);

}  // namespace service::snapshots
