/*
 * Carries a camera from a query result to JSON with one table for both directions: FromRow reads
 * members by column name, ToJson writes them under their JSON keys.
 */
#include "models/camera_info_vo.h"

namespace models {

FieldTable<CameraInfoVO> CameraInfoVO::Fields() {
  // The type is null because these entries name result columns, not columns of a stored table. For
  // example, camera_ip is read from the row and written as cameraIP.
  static constexpr Field<CameraInfoVO> kFields[] = {
      {"cameraUUID", nullptr, "cameraUUID", &CameraInfoVO::CameraUUID},
      {"computerUUID", nullptr, "computerUUID", &CameraInfoVO::ComputerUUID},
      {"camera_ip", nullptr, "cameraIP", &CameraInfoVO::CameraIP},
      {"camera_port", nullptr, "cameraPort", &CameraInfoVO::CameraPort},
      {"login_name", nullptr, "loginName", &CameraInfoVO::LoginName},
      {"password", nullptr, "password", &CameraInfoVO::Password},
      {"camera_name", nullptr, "cameraName", &CameraInfoVO::CameraName},
      {"state", nullptr, "state", &CameraInfoVO::State},
      {"cameraSN", nullptr, "cameraSN", &CameraInfoVO::CameraSN},
  };
  return kFields;
}

CameraInfoVO CameraInfoVO::FromRow(const pkg::db::Row& row) { return ReadRow(Fields(), row); }

nlohmann::ordered_json CameraInfoVO::ToJson() const { return JsonOf(Fields(), *this); }

}  // namespace models
