#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "models/field.h"
#include "pkg/db/handle.h"

namespace models {

// One camera as clients see it: a row of the camera-binding join, or a camera
// without a binding on the asking computer.
struct CameraInfoVO {
  std::string CameraUUID;
  std::string ComputerUUID;
  std::string CameraIP;
  std::string CameraPort;
  std::string LoginName;
  std::string Password;
  std::string CameraName;
  int32_t State = 0;
  std::string CameraSN;

  // The result columns it reads (cameraUUID, computerUUID, camera_ip, ...)
  // with their JSON keys, in JSON order.
  static FieldTable<CameraInfoVO> Fields();
  static CameraInfoVO FromRow(const db::Row& row);
  nlohmann::ordered_json ToJson() const;
};

}  // namespace models
