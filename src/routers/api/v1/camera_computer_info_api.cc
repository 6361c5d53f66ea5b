/*
 * Answers the requests that save, delete and look up camera and computer records. Each handler
 * makes a responder, checks the tenant headers and passes the resulting scope with its input to a
 * static service method, whose result AnswerResult turns into the envelope. CheckTenant and
 * BindJSON have already answered when they fail, so the handlers just return and must not write a
 * second response.
 */
#include "routers/api/v1/camera_computer_info_api.h"

#include "dto/json_field.h"
#include "routers/api/v1/handler_util.h"
#include "service/camera_computer_info/camera_computer_info_service.h"

namespace routers::api::v1 {

using service::CameraComputerInfoService;

void SaveCameraComputerInfo(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "cameraComputerInfoService.SaveCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  service::CameraComputerInfoDTO body;
  // The decoder fills body through the reference before BindJSON returns; the service is not
  // reached when decoding fails.
  if (!BindJSON(r, [&](const std::string& text) { return dto::DecodeJson(text, &body); })) return;
  AnswerResult(r, CameraComputerInfoService::SaveCameraComputerInfo(ScopeOf(*tenant), body));
}

void DeleteCameraInfo(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "cameraComputerInfoService.DeleteCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  AnswerResult(r, CameraComputerInfoService::DeleteCameraInfo(ScopeOf(*tenant), c.Query("cameraUUID"),
                                                              c.Query("computerUUID")));
}

void GetCameraInfo(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "cameraComputerInfoService.GetCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  // The value is a typed one here, so CameraInfoJson is passed to write it; it is not called for a
  // failed result.
  AnswerResult(r, CameraComputerInfoService::GetCameraInfo(ScopeOf(*tenant), c.Query("computerSN")),
               service::CameraInfoJson);
}

}  // namespace routers::api::v1
