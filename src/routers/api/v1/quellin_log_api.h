#pragma once

#include <string>
#include <string_view>

#include "tavlib/net/engine/context.h"

namespace routers::api::v1 {

// POST getDailyRecordList: one page of the work log with images.
void GetDailyRecordList(tavlib::net::engine::Context& c);
// POST getDailyRecordExcel: the work log of a time range as an XLSX byte array
// with download headers.
void GetDailyRecordExcel(tavlib::net::engine::Context& c);

// The export's download name: "%E9%9D%92%E5%B2%9A <start[:10]>-<end[:10]>.xlsx".
std::string ExcelFileName(std::string_view start_time, std::string_view end_time);

}  // namespace routers::api::v1
