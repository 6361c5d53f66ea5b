#pragma once

#include "tavlib/net/engine/context.h"

namespace routers::api::v1 {

void GetDailyRecordList(tavlib::net::engine::Context& c);
void GetDailyRecordExcel(tavlib::net::engine::Context& c);

}  // namespace routers::api::v1
