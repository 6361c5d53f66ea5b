#pragma once

#include <string>
#include <string_view>

#include "routers/api/v1/handler_parts.h"
#include "tavlib/net/http_server/context.h"

namespace routers::api::v1 {

// POST getDailyRecordList: one page of the work log with images.
void GetDailyRecordList(tavlib::net::http_server::Context& c, const HandlerParts& parts);
// POST getDailyRecordExcel: the work log of a time range as an XLSX byte array
// with download headers.
void GetDailyRecordExcel(tavlib::net::http_server::Context& c, const HandlerParts& parts);

// POST getDailyRecordExcelFile: the same workbook as its own bytes under the
// spreadsheet type with the download headers; failures are the JSON envelope.
void GetDailyRecordExcelFile(tavlib::net::http_server::Context& c, const HandlerParts& parts);

// The export's Content-Disposition: a quoted ASCII filename (the download name
// below) and the UTF-8 filename* ("青岚 <start[:10]>-<end[:10]>.xlsx").
std::string ContentDisposition(std::string_view start_time, std::string_view end_time);

// The export's download name: "%E9%9D%92%E5%B2%9A <start[:10]>-<end[:10]>.xlsx".
std::string ExcelFileName(std::string_view start_time, std::string_view end_time);

}  // namespace routers::api::v1
