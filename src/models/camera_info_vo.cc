#include "models/camera_info_vo.h"

namespace models {

CameraInfoVO CameraInfoVO::FromRow(const db::Row& row) {
  CameraInfoVO vo;
  vo.CameraUUID = row.Text("cameraUUID");
  vo.ComputerUUID = row.Text("computerUUID");
  vo.CameraIP = row.Text("camera_ip");
  vo.CameraPort = row.Text("camera_port");
  vo.LoginName = row.Text("login_name");
  vo.Password = row.Text("password");
  vo.CameraName = row.Text("camera_name");
  vo.State = static_cast<int32_t>(row.Int("state"));
  vo.CameraSN = row.Text("cameraSN");
  return vo;
}

nlohmann::ordered_json CameraInfoVO::ToJson() const {
  nlohmann::ordered_json j;
  j["cameraUUID"] = CameraUUID;
  j["computerUUID"] = ComputerUUID;
  j["cameraIP"] = CameraIP;
  j["cameraPort"] = CameraPort;
  j["loginName"] = LoginName;
  j["password"] = Password;
  j["cameraName"] = CameraName;
  j["state"] = State;
  j["cameraSN"] = CameraSN;
  return j;
}

}  // namespace models
