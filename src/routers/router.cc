#include "routers/router.h"

#include "pkg/setting/app_config.h"
#include "routers/api/v1/camera_computer_info_api.h"
#include "routers/api/v1/quellin_images_api.h"
#include "routers/api/v1/quellin_info_api.h"
#include "routers/api/v1/quellin_log_api.h"
#include "routers/token_check.h"
#include "routers/ui/viewer_routes.h"
#include "tavlib/net/cors/cors.h"
#include "tavlib/net/engine/recovery.h"
#include "tavlib/net/engine/request_logger.h"

namespace routers {

tavlib::net::engine::Engine InitRouter(RouterParts parts) {
  namespace v1 = api::v1;
  namespace engine = tavlib::net::engine;
  engine::Engine e;
  e.Use(engine::RequestLogger());
  e.Use(engine::Recovery());
  e.Use(tavlib::net::cors::Cors());
  const std::string& token = setting::AppConfig.ApiToken;
  if (!token.empty()) e.Use(TokenCheck(token));
  // Image URLs go into <img> tags, so files stay open to all; with a token set
  // the folders are not listed, as a listing names every file.
  e.Static("/images", setting::AppConfig.ImagePath, {.list_folders = token.empty()});

  const std::string api = "/api/v1";
  e.Handle("POST", api + "/quellin/saveCameraInfo", v1::SaveCameraComputerInfo);
  e.Handle("DELETE", api + "/quellin/deleteCameraInfo", v1::DeleteCameraInfo);
  e.Handle("GET", api + "/quellin/getCameraInfo", v1::GetCameraInfo);
  e.Handle("POST", api + "/quellin/uploadImages",
           [parts](engine::Context& c) { v1::UploadImages(c, parts.Images, parts.Committer); });
  e.Handle("POST", api + "/quellin/getDailyRecordList", v1::GetDailyRecordList);
  e.Handle("GET", api + "/quellin/getImagesInfo", v1::GetImagesInfo);
  e.Handle("POST", api + "/quellin/getDailyRecordExcel", v1::GetDailyRecordExcel);
  e.Handle("GET", api + "/quellin/info", v1::GetQuellinInfo);
  ui::AddViewerRoutes(e);
  return e;
}

}  // namespace routers
