#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "pkg/db/handle.h"

namespace models {

// One image as clients see it.
struct ImagesInfoVO {
  std::string ShootingTime;
  std::string OssImageURL;
  std::string ImageContent;

  static ImagesInfoVO FromRow(const db::Row& row);
  // {"shootingTime", "ossImageURL", "imageContent"}
  nlohmann::ordered_json ToJson() const;
};

}  // namespace models
