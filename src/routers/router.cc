#include "routers/router.h"

#include "routers/api/v1/camera_computer_info_api.h"
#include "routers/api/v1/quellin_images_api.h"
#include "routers/api/v1/quellin_info_api.h"
#include "routers/api/v1/quellin_log_api.h"

namespace routers {

tavlib::net::engine::Engine InitRouter() {
  namespace v1 = api::v1;
  tavlib::net::engine::Engine e;
  e.Handle("POST", "/api/v1/quellin/saveCameraInfo", v1::SaveCameraComputerInfo);
  e.Handle("DELETE", "/api/v1/quellin/deleteCameraInfo", v1::DeleteCameraInfo);
  e.Handle("GET", "/api/v1/quellin/getCameraInfo", v1::GetCameraInfo);
  e.Handle("POST", "/api/v1/quellin/uploadImages", v1::UploadImages);
  e.Handle("POST", "/api/v1/quellin/getDailyRecordList", v1::GetDailyRecordList);
  e.Handle("GET", "/api/v1/quellin/getImagesInfo", v1::GetImagesInfo);
  e.Handle("POST", "/api/v1/quellin/getDailyRecordExcel", v1::GetDailyRecordExcel);
  e.Handle("GET", "/api/v1/quellin/info", v1::GetQuellinInfo);
  return e;
}

}  // namespace routers
