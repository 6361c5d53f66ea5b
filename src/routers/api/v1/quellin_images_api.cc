#include "routers/api/v1/quellin_images_api.h"

namespace routers::api::v1 {

void UploadImages(tavlib::net::engine::Context& c) { c.Write(501, "text/plain", "not implemented"); }

void GetImagesInfo(tavlib::net::engine::Context& c) { c.Write(501, "text/plain", "not implemented"); }

}  // namespace routers::api::v1
