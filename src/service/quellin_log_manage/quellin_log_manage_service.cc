/*
 * Lists, exports and deletes work-log entries within one request's store, tenant and shop. A
 * listing cleans the search text, reads a page of rows, attaches each row's images, then counts
 * the matches for the page totals. An export feeds rows into a workbook as they are read; the
 * workbook must be finished before its bytes exist, and they go out whole, piece by piece to a
 * sink, or as a JSON array of decimal strings. The text helpers write that same array directly,
 * without building JSON nodes.
 */
#include "service/quellin_log_manage/quellin_log_manage_service.h"

#include <cstdint>
#include <vector>

#include "models/daily_record.h"
#include "service/quellin_image/quellin_image_service.h"
#include "service/quellin_log_manage/log_workbook.h"
#include "tavlib/common/tavlog/logger.h"
#include "tavlib/common/utils/datetime.h"

namespace service::quellin_log_manage {

namespace {

models::DailyRecord Scope(const QuellinLogManageService& s) {
  models::DailyRecord q;
  q.Db = s.Db;
  q.TenantID = s.TenantID;
  q.ShopCode = s.ShopCode;
  return q;
}

// The images of one entry exactly as the images route answers them.
dto::Data ImagesOf(const QuellinLogManageService& s, const std::string& uid) {
  service::quellin_image::QuellinImageService images;
  images.Db = s.Db;
  images.C = s.C;
  images.TenantID = s.TenantID;
  images.ShopCode = s.ShopCode;
  return images.GetImagesInfo(uid);
}

// A workbook holding every entry of the export, not yet closed. Each entry
// goes into the sheet as the query yields it: neither the rows nor the cells
// of the whole export are ever held at once.
// The answer says only that the export failed; the log keeps why.
tavlib::common::utils::Status LoggedExportFailure(tavlib::common::utils::Status cause) {
  // An OK status passes through unlogged, so a caller can wrap its last step in this
  // unconditionally.
  if (!cause.ok()) tavlib::common::tavlog::Logger.Error("青岚日志Excel导出失败：" + cause.message());
  return cause;
}

tavlib::common::utils::Result<LogWorkbook> FilledWorkbook(const QuellinLogManageService& s,
                                                          const models::DailyRecordListDTO& dto) {
  auto book = LogWorkbook::Create();
  if (!book.ok()) return LoggedExportFailure(book.status());
  // AddEntry's status goes back to the query, so a row the sheet refuses can fail the export.
  tavlib::common::utils::Status status =
      Scope(s).ForEachDailyRecordExcel(dto, [&](const models::DailyRecord& r) { return book->AddEntry(r); });
  if (!status.ok()) {
    (void)LoggedExportFailure(status);
    // The detailed cause stays in the log; the caller gets only this fixed text.
    return tavlib::common::utils::Status::Error("青岚日志Excel导出失败");
  }
  return book;
}

int32_t PageCount(int64_t count, int32_t size) {
  // Rounds up: 21 entries at 10 a page give (21 + 9) / 10 = 3 pages, and 0 entries give 0. The
  // size must be at least 1, which the listing checks first.
  return static_cast<int32_t>((count + size - 1) / size);
}

}  // namespace

std::string StripQueryParams(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\'') out.push_back(c);
  }
  return out;
}

nlohmann::ordered_json ByteStrings(std::string_view bytes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  out.get_ref<nlohmann::ordered_json::array_t&>().reserve(bytes.size());
  // Without the cast a byte of 0xFF would print as "-1" where char is signed, not as "255".
  for (char b : bytes) out.push_back(std::to_string(static_cast<unsigned char>(b)));
  return out;
}

dto::Data QuellinLogManageService::GetDailyRecordList(const models::DailyRecordListDTO& dto) const {
  if (dto.Page < 1) return dto::Fail("page必须大于0");
  if (dto.Size < 1) return dto::Fail("size必须大于0");
  models::DailyRecordListDTO filter = dto;
  if (!filter.QueryParams.empty()) filter.QueryParams = StripQueryParams(filter.QueryParams);

  const models::DailyRecord q = Scope(*this);
  auto rows = q.GetDailyRecordList(filter);
  if (!rows.ok()) return dto::Fail("日志列表查询失败");

  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const models::DailyRecordVO& r : *rows) {
    nlohmann::ordered_json images = nullptr;  // stays null when its images cannot be read
    dto::Data got = ImagesOf(*this, r.UID);
    // A failed image lookup costs only this row its images; the page is still answered.
    if (got.ResultCode == "200") images = std::move(got.ResultData);
    list.push_back(nlohmann::ordered_json{
        {"uid", r.UID},
        {"workerID", r.WorkerID},
        {"content", r.Content},
        {"imageOrigin", r.ImageOrigin},
        {"triggerCondition", r.TriggerCondition},
        {"createTime", tavlib::common::utils::DatetimeToString(r.CreateTime, "datetime")},
        {"imagesInfo", std::move(images)},
        {"keyID", r.KeyID},
    });
  }

  // Counted with the same stripped filter as the rows, or the totals would describe a different
  // search.
  auto count = q.GetCount(filter);
  if (!count.ok()) return dto::Fail("查询日志总条数失败");

  dto::PageDTO page;
  page.TotalPage = PageCount(*count, filter.Size);
  page.TotalElements = static_cast<int32_t>(*count);
  page.Data = std::move(list);
  return dto::Ok(page.ToJson());
}

namespace {

// Each byte's element text, "\"0\"," to "\"255\",", worked out once.
const std::vector<std::string>& ByteElements() {
  // A function-local static is initialised once even when several threads arrive together, and is
  // only read afterwards.
  static const std::vector<std::string> kElements = [] {
    std::vector<std::string> v;
    for (int b = 0; b < 256; ++b) v.push_back("\"" + std::to_string(b) + "\",");
    return v;
  }();
  return kElements;
}

}  // namespace

std::size_t ByteStringsLength(std::string_view bytes) {
  const std::vector<std::string>& elements = ByteElements();
  std::size_t size = 2;  // the brackets; each comma is paid by the element after it
  for (char b : bytes) size += elements[static_cast<unsigned char>(b)].size();
  // Bytes 0 and 255 give 2 + 4 + 6 - 1 = 11, the length of ["0","255"]; the last element has no
  // comma. Empty input has none to take off and stays at 2.
  return bytes.empty() ? size : size - 1;
}

void AppendByteStrings(std::string_view bytes, std::string* out) {
  out->reserve(out->size() + ByteStringsLength(bytes));
  out->push_back('[');
  AppendByteStringElements(bytes, true, out);
  out->push_back(']');
}

void AppendByteStringElements(std::string_view bytes, bool first, std::string* out) {
  const std::vector<std::string>& elements = ByteElements();
  // Must return before pop_back below, which would otherwise remove a character that was in `out`
  // already, such as the opening bracket.
  if (bytes.empty()) return;
  // Every element text carries its comma after it: the first one's goes in
  // front instead unless this piece starts the array.
  if (!first) out->push_back(',');
  for (char b : bytes) out->append(elements[static_cast<unsigned char>(b)]);
  out->pop_back();
}

tavlib::common::utils::Result<std::string> QuellinLogManageService::DailyRecordWorkbook(
    const models::DailyRecordListDTO& dto) const {
  auto book = FilledWorkbook(*this, dto);
  // FilledWorkbook has logged this failure already; only one from Finish still needs logging.
  if (!book.ok()) return book.status();
  auto bytes = book->Finish();
  if (!bytes.ok()) return LoggedExportFailure(bytes.status());
  return bytes;
}

tavlib::common::utils::Status QuellinLogManageService::WriteDailyRecordWorkbook(
    const models::DailyRecordListDTO& dto,
    const std::function<tavlib::common::utils::Status(std::string_view)>& sink) const {
  auto book = FilledWorkbook(*this, dto);
  if (!book.ok()) return book.status();
  // `sink` may have received some pieces before this fails, so a caller must not take them as a
  // complete file until OK is returned.
  return LoggedExportFailure(book->FinishInto(sink));
}

dto::Data QuellinLogManageService::GetDailyRecordExcel(const models::DailyRecordListDTO& dto) const {
  auto bytes = DailyRecordWorkbook(dto);
  if (!bytes.ok()) return dto::Fail(bytes.message());
  return dto::Ok(ByteStrings(*bytes));
}

dto::Data QuellinLogManageService::DeleteDailyRecord(const std::string& uid) const {
  if (!Scope(*this).DeleteDailyRecord(uid).ok()) return dto::Fail("青岚日志删除失败");
  return dto::Ok("青岚日志删除成功");
}

dto::Data QuellinLogManageService::DeleteDailyRecords(const std::string& trigger_condition) const {
  if (!Scope(*this).DeleteDailyRecords(trigger_condition).ok()) return dto::Fail("青岚日志删除失败");
  return dto::Ok("青岚日志删除成功");
}

}  // namespace service::quellin_log_manage
