#include "routers/api/v1/quellin_info_api.h"

namespace routers::api::v1 {

void GetQuellinInfo(tavlib::net::engine::Context& c) { c.Write(501, "text/plain", "not implemented"); }

}  // namespace routers::api::v1
