/*
 * Serves the work-log viewer's reads. Every handler goes through the same steps in the same order:
 * make a responder, resolve the tenant, decode the filter if the route has one, then call the
 * service and hand its result to AnswerResult. A failed step ends the handler, so no service call
 * runs without a tenant or with a filter that was not decoded.
 */
#include "routers/api/v1/viewer_api.h"

#include "models/daily_record_list_dto.h"
#include "routers/api/v1/handler_util.h"
#include "service/camera_registry/camera_computer_info_service.h"
#include "service/work_log/quellin_log_manage_service.h"

namespace routers::api::v1 {

namespace {

using service::work_log::QuellinLogManageService;

// Uses DecodeViewer, where the work log's own routes use Decode. The listing and the day count
// both come through here, so the counts are made from a filter read just as the listing reads it.
bool DecodeViewerFilter(tavlib::net::response::Responder& r, models::DailyRecordListDTO* dto) {
  return BindJSON(r, [dto](const std::string& body) { return dto->DecodeViewer(body); });
}

}  // namespace

void GetViewerDailyRecordList(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetViewerDailyRecordList");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeViewerFilter(r, &dto)) return;
  // The endpoint is handed over at construction and the service lives for this one request.
  const QuellinLogManageService service{parts.Endpoint};
  AnswerResult(r, service.GetDailyRecordList(ScopeOf(*tenant), dto));
}

void GetDailyRecordDayCount(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetDayCounts");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeViewerFilter(r, &dto)) return;
  AnswerResult(r, QuellinLogManageService::GetDayCounts(ScopeOf(*tenant), dto));
}

void GetDailyRecordCameras(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetLogCameras");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  AnswerResult(r, QuellinLogManageService::GetLogCameras(ScopeOf(*tenant)));
}

void GetViewerCameraInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "cameraComputerInfoService.GetViewerCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  // A page has no use for the cameras' login passwords: they never leave the service here.
  AnswerResult(r, service::camera_registry::CameraComputerInfoService::GetCameraInfo(ScopeOf(*tenant), c.Query("computerSN")),
               [](const std::vector<models::CameraInfoVO>& list) {
                 nlohmann::ordered_json out = service::camera_registry::CameraInfoJson(list);
                 // Erasing through a reference changes the array that is returned. This works on
                 // the finished JSON, so the service's list keeps its passwords and other users of
                 // CameraInfoJson are not affected.
                 for (auto& camera : out) camera.erase("password");
                 return out;
               });
}

}  // namespace routers::api::v1
