#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dto/data.h"
#include "models/daily_record_list_dto.h"
#include "pkg/db/store.h"
#include "service/task/local_ip.h"
#include "tavlib/common/utils/status.h"
#include "tavlib/net/engine/context.h"

namespace service::quellin_log_manage {

// The work-log service record, built afresh for each request.
struct QuellinLogManageService {
  db::Store* Db = nullptr;
  std::optional<db::Tx> Tx;  // no operation here writes several rows
  tavlib::net::engine::Context* C = nullptr;
  std::string TenantID;
  std::string ShopCode;
  task::LocalEndpoint Endpoint;  // where the image URLs point

  // One page of entries, newest first, each with its images, as a PageDTO.
  // The search text is stripped of spaces and single quotes first.
  dto::Data GetDailyRecordList(const models::DailyRecordListDTO& dto) const;
  // The same page's PageDTO as the JSON text its answer carries, appended to
  // `out` straight from the rows: the images of the whole page come from one
  // query (split only where SQLite's parameter limit needs it) and the local
  // address is looked up once. The error carries the failure text; `out` may
  // then hold part of the page.
  tavlib::common::utils::Status AppendDailyRecordListJSON(const models::DailyRecordListDTO& dto,
                                                          std::string* out) const;
  // Every matching entry, newest first, as the XLSX file's bytes (an array of
  // decimal strings). The search text is used unchanged.
  dto::Data GetDailyRecordExcel(const models::DailyRecordListDTO& dto) const;
  // The same workbook as its raw bytes; the error carries the failure text.
  tavlib::common::utils::Result<std::string> DailyRecordWorkbook(const models::DailyRecordListDTO& dto) const;
  // The same workbook's bytes handed to `sink` in order, a piece at a time,
  // so that they need never be in memory whole; the error carries the
  // failure text.
  tavlib::common::utils::Status WriteDailyRecordWorkbook(
      const models::DailyRecordListDTO& dto,
      const std::function<tavlib::common::utils::Status(std::string_view)>& sink) const;
  // Matching entries per day, newest day first: [{"day", "count"}]. Search
  // text and camera filter as in the listing.
  dto::Data GetDayCounts(const models::DailyRecordListDTO& dto) const;
  // The camera names the listed entries' origins name, sorted, each once.
  dto::Data GetLogCameras() const;
  // Not reachable from any route.
  dto::Data DeleteDailyRecord(const std::string& uid) const;
  dto::Data DeleteDailyRecords(const std::string& trigger_condition) const;
};

// The listing's search text: every U+0020 space removed, then every "'".
std::string StripQueryParams(std::string_view text);

// Each byte of `bytes` as its decimal value in a JSON string, in order.
nlohmann::ordered_json ByteStrings(std::string_view bytes);
// The same array as JSON text, appended to `out` without building it first.
void AppendByteStrings(std::string_view bytes, std::string* out);
// The length of that text, so that a caller can reserve its whole answer once.
std::size_t ByteStringsLength(std::string_view bytes);
// The elements of that array for one piece of the bytes, without brackets;
// `first` when the piece starts the array (no comma before it).
void AppendByteStringElements(std::string_view bytes, bool first, std::string* out);

}  // namespace service::quellin_log_manage
