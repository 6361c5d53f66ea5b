#include "service/status_report/quellin_info.h"

#include <cmath>

namespace service::status_report {

namespace {

// Whole numbers are written without a fraction (512000, not 512000.0), the
// way clients of this report have always received them.
nlohmann::ordered_json Number(double v) {
  if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15) return static_cast<int64_t>(v);
  return v;
}

}  // namespace

nlohmann::ordered_json QuellinInfo::ToJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["type"] = Type;
  j["dueTime"] = DueTime;
  j["cloudUseSized"] = Number(CloudUseSized);
  j["cloudTotalSized"] = Number(CloudTotalSized);
  j["localUseSized"] = Number(LocalUseSized);
  j["localTotalSized"] = Number(LocalTotalSized);
  j["cameraInfo"] = CameraInfo.is_array() ? CameraInfo : nlohmann::ordered_json::array();
  return j;
}

}  // namespace service::status_report
