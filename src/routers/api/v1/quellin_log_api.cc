#include "routers/api/v1/quellin_log_api.h"

namespace routers::api::v1 {

void GetDailyRecordList(tavlib::net::engine::Context& c) { c.Write(501, "text/plain", "not implemented"); }

void GetDailyRecordExcel(tavlib::net::engine::Context& c) { c.Write(501, "text/plain", "not implemented"); }

}  // namespace routers::api::v1
