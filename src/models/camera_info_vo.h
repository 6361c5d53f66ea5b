#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "models/camera_details.h"
#include "models/field.h"
#include "pkg/db/handle.h"

namespace models {

// One camera as clients see it: a row of the camera-binding join, or a camera
// without a binding on the asking computer.
struct CameraInfoVO : CameraDetails {
  std::string CameraUUID;
  std::string ComputerUUID;
  int32_t State = 0;

  // The result columns it reads (cameraUUID, computerUUID, camera_ip, ...)
  // with their JSON keys, in JSON order.
  static FieldTable<CameraInfoVO> Fields();
  static CameraInfoVO FromRow(const pkg::db::Row& row);
  nlohmann::ordered_json ToJson() const;
};

}  // namespace models
