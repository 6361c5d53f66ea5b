#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "models/field.h"
#include "pkg/db/handle.h"

namespace models {

// One image as clients see it.
struct ImagesInfoVO {
  std::string ShootingTime;
  std::string OssImageURL;
  std::string ImageContent;

  // The result columns it reads, with their JSON keys, in JSON order.
  static FieldTable<ImagesInfoVO> Fields();
  static ImagesInfoVO FromRow(const pkg::db::Row& row);
  nlohmann::ordered_json ToJson() const;
};

}  // namespace models
