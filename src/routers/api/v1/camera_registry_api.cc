/*
 * Serves saving, deleting and looking up camera and computer records through the camera_registry
 * service, on the http_server context. The tenant check comes first, so no body is decoded and no
 * service called without a tenant ID and shop code. The store reaches the service inside the scope
 * built from that tenant. A failed check or decode has already been answered, which is why the
 * handlers return without writing anything.
 */
#include "routers/api/v1/camera_registry_api.h"

#include "dto/json_field.h"
#include "routers/api/v1/handler_util.h"
#include "service/camera_registry/camera_computer_info_service.h"

namespace routers::api::v1 {

using service::camera_registry::CameraComputerInfoService;

void SaveCameraComputerInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "cameraComputerInfoService.SaveCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  service::camera_registry::CameraComputerInfoDTO body;
  // Runs after the tenant check, so a request lacking both headers and a valid body is answered
  // with the tenant error.
  if (!BindJSON(r, [&](const std::string& text) { return dto::DecodeJson(text, &body); })) return;
  AnswerResult(r, service::camera_registry::CameraComputerInfoService::SaveCameraComputerInfo(ScopeOf(*tenant), body));
}

void DeleteCameraInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "cameraComputerInfoService.DeleteCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  // The query values are passed on unchecked by this handler, so what a missing UUID means is
  // decided by the service.
  AnswerResult(r, service::camera_registry::CameraComputerInfoService::DeleteCameraInfo(ScopeOf(*tenant), c.Query("cameraUUID"),
                                                              c.Query("computerUUID")));
}

void GetCameraInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "cameraComputerInfoService.GetCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  // CameraInfoJson turns a successful value into JSON; failures go through AnswerError instead.
  AnswerResult(r, service::camera_registry::CameraComputerInfoService::GetCameraInfo(ScopeOf(*tenant), c.Query("computerSN")),
               service::camera_registry::CameraInfoJson);
}

}  // namespace routers::api::v1
