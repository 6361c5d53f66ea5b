#include "routers/api/v1/quellin_viewer_api.h"

#include "models/daily_record_list_dto.h"
#include "routers/api/v1/handler_util.h"
#include "service/camera_computer_info/camera_computer_info_service.h"
#include "service/quellin_log_manage/quellin_log_manage_service.h"

namespace routers::api::v1 {

namespace {

using service::quellin_log_manage::QuellinLogManageService;

QuellinLogManageService MakeLogService(tavlib::net::engine::Context& c, const TenantDTO& tenant) {
  QuellinLogManageService s;
  s.Db = tenant.Db;
  s.C = &c;
  s.TenantID = tenant.TenantID;
  s.ShopCode = tenant.ShopCode;
  return s;
}

bool DecodeViewerFilter(tavlib::net::app::Responder& r, models::DailyRecordListDTO* dto) {
  return BindJSON(r, [dto](const std::string& body) { return dto->DecodeViewer(body); });
}

}  // namespace

void GetViewerDailyRecordList(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetViewerDailyRecordList");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeViewerFilter(r, &dto)) return;
  QuellinLogManageService s = MakeLogService(c, *tenant);
  s.Endpoint = parts.Endpoint;
  AnswerService(r, s.GetDailyRecordList(dto));
}

void GetDailyRecordDayCount(tavlib::net::engine::Context& c) {
  auto r = MakeResponder(c, "quellinLogManageService.GetDayCounts");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeViewerFilter(r, &dto)) return;
  AnswerService(r, MakeLogService(c, *tenant).GetDayCounts(dto));
}

void GetDailyRecordCameras(tavlib::net::engine::Context& c) {
  auto r = MakeResponder(c, "quellinLogManageService.GetLogCameras");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  AnswerService(r, MakeLogService(c, *tenant).GetLogCameras());
}

void GetViewerCameraInfo(tavlib::net::engine::Context& c) {
  auto r = MakeResponder(c, "cameraComputerInfoService.GetViewerCameraInfo");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  service::CameraComputerInfoService s;
  s.Db = tenant->Db;
  s.TenantID = tenant->TenantID;
  s.ShopCode = tenant->ShopCode;
  s.C = &c;
  dto::Data d = s.GetCameraInfo(c.Query("computerSN"));
  // A page has no use for the cameras' login passwords: they never leave the service here.
  if (d.ResultCode == "200" && d.ResultData.is_array()) {
    for (auto& camera : d.ResultData) {
      if (camera.is_object()) camera.erase("password");
    }
  }
  AnswerService(r, d);
}

}  // namespace routers::api::v1
