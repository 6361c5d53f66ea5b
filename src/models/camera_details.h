#pragma once

#include <string>

namespace models {

// What a client tells of one camera when it registers it, and is shown again
// in the listing: how to reach it, its serial number and its name. The stored
// camera, the registration's camera entry and the listed camera each hold it.
struct CameraDetails {
  std::string CameraIP;
  std::string CameraSN;
  std::string CameraPort;
  std::string LoginName;
  std::string Password;
  std::string CameraName;
};

}  // namespace models
