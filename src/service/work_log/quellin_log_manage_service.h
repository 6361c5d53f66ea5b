#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/daily_record_list_dto.h"
#include "service/host/local_ip.h"
#include "service/result.h"
#include "tavlib/common/utils/status.h"

namespace service::work_log {

// The work-log listing and export. Every operation reads the rows of its scope.
struct QuellinLogManageService {
  service::host::LocalEndpoint Endpoint;  // where the image URLs point

  // One page of entries, newest first, each with its images, as a PageDTO.
  // The search text is stripped of spaces and single quotes first.
  Result<nlohmann::ordered_json> GetDailyRecordList(const Scope& scope, const models::DailyRecordListDTO& dto) const;
  // The same page's PageDTO as the JSON text its answer carries, appended to
  // `out` straight from the rows: the images of the whole page come from one
  // query (split only where SQLite's parameter limit needs it) and the local
  // address is looked up once. On failure `out` may hold part of the page.
  Result<Done> AppendDailyRecordListJSON(const Scope& scope, const models::DailyRecordListDTO& dto,
                                                std::string* out) const;
  // Every matching entry, newest first, as the XLSX file's bytes (an array of
  // decimal strings). The search text is used unchanged.
  static Result<nlohmann::ordered_json> GetDailyRecordExcel(const Scope& scope, const models::DailyRecordListDTO& dto);
  // The same workbook as its raw bytes.
  static Result<std::string> DailyRecordWorkbook(const Scope& scope, const models::DailyRecordListDTO& dto);
  // The same workbook's bytes handed to `sink` in order, a piece at a time,
  // so that they need never be in memory whole; a failure of `sink` ends it
  // with the sink's text.
  static Result<Done> WriteDailyRecordWorkbook(
      const Scope& scope, const models::DailyRecordListDTO& dto,
      const std::function<tavlib::common::utils::Status(std::string_view)>& sink);
  // Matching entries per day, newest day first: [{"day", "count"}]. Search
  // text and camera filter as in the listing.
  static Result<nlohmann::ordered_json> GetDayCounts(const Scope& scope, const models::DailyRecordListDTO& dto);
  // The camera names the listed entries' origins name, sorted, each once.
  static Result<std::vector<std::string>> GetLogCameras(const Scope& scope);
  // Not reachable from any route; the value is the success text.
  static Result<std::string> DeleteDailyRecord(const Scope& scope, const std::string& uid);
  static Result<std::string> DeleteDailyRecords(const Scope& scope, const std::string& trigger_condition);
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

}  // namespace service::work_log
