#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace service::status_report {

// The status report: cloud storage state, local disk figures, cameras.
struct QuellinInfo {
  int32_t Type = 0;            // "type": 1 while the cloud service is in force
  std::string DueTime;         // "dueTime"
  double CloudUseSized = 0;    // "cloudUseSized", the cloud's unit
  double CloudTotalSized = 0;  // "cloudTotalSized"
  double LocalUseSized = 0;    // "localUseSized", MiB with two decimals
  double LocalTotalSized = 0;  // "localTotalSized"
  nlohmann::ordered_json CameraInfo = nlohmann::ordered_json::array();  // "cameraInfo"

  nlohmann::ordered_json ToJson() const;
};

}  // namespace service::status_report
