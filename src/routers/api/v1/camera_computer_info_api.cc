#include "routers/api/v1/camera_computer_info_api.h"

namespace routers::api::v1 {

void SaveCameraComputerInfo(tavlib::net::engine::Context& c) { c.Write(501, "text/plain", "not implemented"); }

void DeleteCameraInfo(tavlib::net::engine::Context& c) { c.Write(501, "text/plain", "not implemented"); }

void GetCameraInfo(tavlib::net::engine::Context& c) { c.Write(501, "text/plain", "not implemented"); }

}  // namespace routers::api::v1
