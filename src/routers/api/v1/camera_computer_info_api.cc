#include "routers/api/v1/camera_computer_info_api.h"

#include "routers/api/v1/handler_util.h"
#include "service/camera_computer_info/camera_computer_info_service.h"

namespace routers::api::v1 {

namespace {

service::CameraComputerInfoService MakeService(const TenantDTO& t, tavlib::net::engine::Context& c) {
  service::CameraComputerInfoService s;
  s.Db = t.Db;
  s.TenantID = t.TenantID;
  s.ShopCode = t.ShopCode;
  s.C = &c;
  return s;
}

}  // namespace

void SaveCameraComputerInfo(tavlib::net::engine::Context& c) {
  auto r = MakeResponder(c, "cameraComputerInfoService.SaveCameraInfo");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  auto svc = MakeService(*tenant, c);
  service::CameraComputerInfoDTO body;
  if (!BindJSON(r, [&](const std::string& text) { return body.Decode(text); })) return;
  AnswerService(r, svc.SaveCameraComputerInfo(body));
}

void DeleteCameraInfo(tavlib::net::engine::Context& c) {
  auto r = MakeResponder(c, "cameraComputerInfoService.DeleteCameraInfo");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  auto svc = MakeService(*tenant, c);
  AnswerService(r, svc.DeleteCameraInfo(c.Query("cameraUUID"), c.Query("computerUUID")));
}

void GetCameraInfo(tavlib::net::engine::Context& c) {
  auto r = MakeResponder(c, "cameraComputerInfoService.GetCameraInfo");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  auto svc = MakeService(*tenant, c);
  AnswerService(r, svc.GetCameraInfo(c.Query("computerSN")));
}

}  // namespace routers::api::v1
