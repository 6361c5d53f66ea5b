#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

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

  // Reads the result columns cameraUUID, computerUUID, camera_ip, camera_port,
  // login_name, password, camera_name, state, cameraSN.
  static CameraInfoVO FromRow(const db::Row& row);
  nlohmann::ordered_json ToJson() const;
};

}  // namespace models
