/*
 * Answers the viewer's requests for log entries, day counts, camera names and a computer's camera
 * listing. Each handler builds a responder, looks up the tenant in the parts' store and stops at
 * once when there is none. Those that take a filter then decode the JSON body and stop when that
 * fails. What is left is one service call limited to the tenant's scope, whose result goes to
 * AnswerResult.
 */
#include "routers/api/v1/quellin_viewer_api.h"

#include "models/daily_record_list_dto.h"
#include "routers/api/v1/handler_util.h"
#include "service/camera_computer_info/camera_computer_info_service.h"
#include "service/quellin_log_manage/quellin_log_manage_service.h"

namespace routers::api::v1 {

namespace {

using service::quellin_log_manage::QuellinLogManageService;

// Shared by the listing and the day count, so both read a filter by the same rules. On false the
// handler must return without using the DTO.
bool DecodeViewerFilter(tavlib::net::app::Responder& r, models::DailyRecordListDTO* dto) {
  return BindJSON(r, [dto](const std::string& body) { return dto->DecodeViewer(body); });
}

}  // namespace

void GetViewerDailyRecordList(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetViewerDailyRecordList");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeViewerFilter(r, &dto)) return;
  // The listing needs an instance because it carries the endpoint; the day count and camera names
  // are static calls.
  const QuellinLogManageService service{parts.Endpoint};
  AnswerResult(r, service.GetDailyRecordList(ScopeOf(*tenant), dto));
}

void GetDailyRecordDayCount(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetDayCounts");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeViewerFilter(r, &dto)) return;
  AnswerResult(r, QuellinLogManageService::GetDayCounts(ScopeOf(*tenant), dto));
}

void GetDailyRecordCameras(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetLogCameras");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  AnswerResult(r, QuellinLogManageService::GetLogCameras(ScopeOf(*tenant)));
}

void GetViewerCameraInfo(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "cameraComputerInfoService.GetViewerCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  // A page has no use for the cameras' login passwords: they never leave the service here.
  AnswerResult(r, service::CameraComputerInfoService::GetCameraInfo(ScopeOf(*tenant), c.Query("computerSN")),
               [](const std::vector<models::CameraInfoVO>& list) {
                 nlohmann::ordered_json out = service::CameraInfoJson(list);
                 // The loop variable is a reference, so the key goes from the JSON that is
                 // returned; a copy would leave the password in it. An entry without that key is
                 // left as it is.
                 for (auto& camera : out) camera.erase("password");
                 return out;
               });
}

}  // namespace routers::api::v1
