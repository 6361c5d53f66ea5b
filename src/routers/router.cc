#include "routers/router.h"

#include "pkg/setting/app_config.h"
#include "platform/computer_names.h"
#include "routers/api/v1/camera_computer_info_api.h"
#include "routers/api/v1/quellin_images_api.h"
#include "routers/api/v1/quellin_info_api.h"
#include "routers/api/v1/quellin_log_api.h"
#include "routers/browser_headers.h"
#include "routers/host_check.h"
#include "routers/token_check.h"
#include "routers/ui/viewer_routes.h"
#include "tavlib/net/cors/cors.h"
#include "tavlib/net/engine/recovery.h"
#include "tavlib/net/engine/request_logger.h"

namespace routers {

tavlib::net::engine::Engine InitRouter() {
  namespace v1 = api::v1;
  namespace engine = tavlib::net::engine;
  engine::Engine e;
  e.Use(engine::RequestLogger());
  e.Use(engine::Recovery());
  // Before anything answers: a request for another host name reaches nothing.
  std::vector<std::string> hosts = platform::ComputerNames();
  hosts.insert(hosts.end(), setting::AppConfig.AllowedHosts.begin(), setting::AppConfig.AllowedHosts.end());
  e.Use(HostCheck(HostNames(hosts)));
  e.Use(tavlib::net::cors::Cors({.allowed_origins = setting::AppConfig.AllowedOrigins,
                                 .same_origin_prefixes = {std::string(ui::kViewerPrefix)}}));
  e.Use(BrowserHeaders());
  const std::string& token = setting::AppConfig.ApiToken;
  if (!token.empty()) e.Use(TokenCheck(token));
  // Image URLs go into <img> tags, so files stay open to all; with a token set
  // the folders are not listed, as a listing names every file.
  e.Static("/images", setting::AppConfig.ImagePath, {.list_folders = token.empty()});

  const std::string api = "/api/v1";
  e.Handle("POST", api + "/quellin/saveCameraInfo", v1::SaveCameraComputerInfo);
  e.Handle("DELETE", api + "/quellin/deleteCameraInfo", v1::DeleteCameraInfo);
  e.Handle("GET", api + "/quellin/getCameraInfo", v1::GetCameraInfo);
  e.Handle("POST", api + "/quellin/uploadImages", v1::UploadImages);
  e.Handle("POST", api + "/quellin/getDailyRecordList", v1::GetDailyRecordList);
  e.Handle("GET", api + "/quellin/getImagesInfo", v1::GetImagesInfo);
  e.Handle("POST", api + "/quellin/getDailyRecordExcel", v1::GetDailyRecordExcel);
  e.Handle("POST", api + "/quellin/getDailyRecordExcelFile", v1::GetDailyRecordExcelFile);
  e.Handle("GET", api + "/quellin/info", v1::GetQuellinInfo);
  ui::AddViewerRoutes(e);
  return e;
}

}  // namespace routers
