#include "routers/router.h"

#include <memory>

#include "platform/computer_names.h"
#include "routers/api/v1/camera_registry_api.h"
#include "routers/api/v1/snapshots_api.h"
#include "routers/api/v1/status_report_api.h"
#include "routers/api/v1/viewer_api.h"
#include "routers/api/v1/work_log_api.h"
#include "routers/browser_headers.h"
#include "routers/host_check.h"
#include "routers/token_check.h"
#include "routers/ui/viewer_routes.h"

#include <memory>

#include "service/image_store/image_store.h"
#include "service/snapshots/thumbnail.h"
#include "tavlib/net/cors/cors.h"
#include "tavlib/net/http_server/recovery.h"
#include "tavlib/net/http_server/request_logger.h"

namespace routers {

tavlib::net::http_server::Engine InitRouter(RouterParts parts) {
  namespace v1 = api::v1;
  namespace http_server = tavlib::net::http_server;
  http_server::Engine e;
  e.Use(http_server::RequestLogger());
  e.Use(http_server::Recovery());
  // Before anything answers: a request for another host name reaches nothing.
  std::vector<std::string> hosts = platform::ComputerNames();
  hosts.insert(hosts.end(), parts.AllowedHosts.begin(), parts.AllowedHosts.end());
  e.Use(HostCheck(HostNames(hosts)));
  e.Use(tavlib::net::cors::Cors({.allowed_origins = parts.AllowedOrigins,
                                 .same_origin_prefixes = {std::string(ui::kViewerPrefix)}}));
  e.Use(BrowserHeaders());
  const std::string& token = parts.ApiToken;
  if (!token.empty()) e.Use(TokenCheck(token));
  // Image URLs go into <img> tags, so files stay open to all; with a token set
  // the folders are not listed, as a listing names every file.
  // An image file never changes once written (a new one gets a new name), so
  // browsers keep it; folder listings and failures are not kept.
  constexpr const char* kImmutable = "public, max-age=31536000, immutable";
  const std::string& images = parts.Handlers.ImagePath;
  e.Static(std::string(service::image_store::kImagesURLPath), images, {.list_folders = token.empty(), .file_cache_control = kImmutable, .prepare = {}, .fallback_root = {}});
  // Thumbnails for the viewer, made when first asked for; an image that
  // cannot be made smaller is served as it is.
  namespace thumbs = service::snapshots;
  e.Static("/thumbs", images.empty() ? std::string() : thumbs::ThumbnailFolder(images),
           {.list_folders = false,
            .file_cache_control = kImmutable,
            .prepare = [images](std::string_view rel) { return thumbs::EnsureThumbnail(images, rel).ok(); },
            .fallback_root = images});

  const std::string api = "/api/v1";
  // Lives in the engine's handlers, which outlive every request.
  const auto handlers = std::make_shared<const v1::HandlerParts>(parts.Handlers);
  const auto route = [&e, &api, &handlers](const char* method, const char* path,
                                           void (*handler)(http_server::Context&, const v1::HandlerParts&)) {
    e.Handle(method, api + path, [handlers, handler](http_server::Context& c) { handler(c, *handlers); });
  };
  route("POST", "/quellin/saveCameraInfo", v1::SaveCameraComputerInfo);
  route("DELETE", "/quellin/deleteCameraInfo", v1::DeleteCameraInfo);
  route("GET", "/quellin/getCameraInfo", v1::GetCameraInfo);
  route("POST", "/quellin/uploadImages", v1::UploadImages);
  route("POST", "/quellin/getDailyRecordList", v1::GetDailyRecordList);
  route("GET", "/quellin/getImagesInfo", v1::GetImagesInfo);
  route("POST", "/quellin/getDailyRecordExcel", v1::GetDailyRecordExcel);
  route("POST", "/quellin/getDailyRecordExcelFile", v1::GetDailyRecordExcelFile);
  route("GET", "/quellin/info", v1::GetQuellinInfo);
  // Read-only routes of the work-log viewer.
  route("POST", "/quellin/getViewerDailyRecordList", v1::GetViewerDailyRecordList);
  route("POST", "/quellin/getDailyRecordDayCount", v1::GetDailyRecordDayCount);
  route("GET", "/quellin/getDailyRecordCameras", v1::GetDailyRecordCameras);
  route("GET", "/quellin/getViewerCameraInfo", v1::GetViewerCameraInfo);
  ui::AddViewerRoutes(e);
  return e;
}

}  // namespace routers
