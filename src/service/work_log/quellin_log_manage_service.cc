#include "service/work_log/quellin_log_manage_service.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "models/daily_record.h"
#include "models/image.h"
#include "service/snapshots/quellin_image_service.h"
#include "service/work_log/log_workbook.h"
#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/net/http_server/context.h"  // the answer text's JSON string writer

namespace service::work_log {

namespace {

using tavlib::common::utils::Status;

models::DailyRecord Entries(const Scope& scope) {
  models::DailyRecord q;
  q.Db = scope.Db;
  q.TenantID = scope.TenantID;
  q.ShopCode = scope.ShopCode;
  return q;
}

// A failure whose text the lower step chose.
Error FailedWith(const Status& s) { return Failed(s.message()); }

// A workbook holding every entry of the export, not yet closed. Each entry
// goes into the sheet as the query yields it: neither the rows nor the cells
// of the whole export are ever held at once.
// The answer says only that the export failed; the log keeps why.
tavlib::common::utils::Status LoggedExportFailure(tavlib::common::utils::Status cause) {
  if (!cause.ok()) tavlib::common::log::Logger.Error("青岚日志Excel导出失败：" + cause.message());
  return cause;
}

tavlib::common::utils::Result<LogWorkbook> FilledWorkbook(const Scope& scope, const models::DailyRecordListDTO& dto) {
  auto book = LogWorkbook::Create();
  if (!book.ok()) return LoggedExportFailure(book.status());
  tavlib::common::utils::Status status =
      Entries(scope).ForEachDailyRecordExcel(dto, [&](const models::DailyRecord& r) { return book->AddEntry(r); });
  if (!status.ok()) {
    (void)LoggedExportFailure(status);
    return tavlib::common::utils::Status::Error("青岚日志Excel导出失败");
  }
  return book;
}

// The bytes of one entry's text beside its values (keys, quotes, the time).
constexpr size_t kEntryFrameBytes = 160;

int32_t PageCount(int64_t count, int32_t size) {
  return static_cast<int32_t>((count + size - 1) / size);
}

// One image of the listing as JSON text, with `url_prefix` in front of its
// stored path.
void AppendImage(const models::ImagesInfoVO& image, const std::string& url_prefix, std::string* out) {
  using tavlib::net::http_server::AppendJSONString;
  char sep = '{';
  for (const models::Field<models::ImagesInfoVO>& f : models::ImagesInfoVO::Fields()) {
    const auto* member = std::get_if<std::string models::ImagesInfoVO::*>(&f.Member);
    if (f.Json == nullptr || member == nullptr) continue;
    out->push_back(sep);
    sep = ',';
    AppendJSONString(f.Json, out);
    out->push_back(':');
    if (*member == &models::ImagesInfoVO::OssImageURL) {
      AppendJSONString(url_prefix + image.*(*member), out);
    } else {
      AppendJSONString(image.*(*member), out);
    }
  }
  out->push_back('}');
}

// One entry of the listing as JSON text; `images` is the text of its images
// without the brackets, or null when they could not be read.
void AppendEntry(const models::DailyRecordVO& r, std::optional<std::string_view> images, std::string* out) {
  using tavlib::net::http_server::AppendJSONString;
  const auto field = [out](const char* key_and_colon, std::string_view value) {
    out->append(key_and_colon);
    AppendJSONString(value, out);
  };
  field("{\"uid\":", r.UID);
  field(",\"workerID\":", r.WorkerID);
  field(",\"content\":", r.Content);
  field(",\"imageOrigin\":", r.ImageOrigin);
  field(",\"triggerCondition\":", r.TriggerCondition);
  field(",\"createTime\":", tavlib::common::utils::DatetimeToString(r.CreateTime, "datetime"));
  out->append(",\"imagesInfo\":");
  if (!images) {
    out->append("null");
  } else {
    out->push_back('[');
    out->append(*images);
    out->push_back(']');
  }
  field(",\"keyID\":", r.KeyID);
  out->push_back('}');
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
  for (char b : bytes) out.push_back(std::to_string(static_cast<unsigned char>(b)));
  return out;
}

Result<nlohmann::ordered_json> QuellinLogManageService::GetDailyRecordList(const Scope& scope,
                                                                          const models::DailyRecordListDTO& dto) const {
  std::string text;
  auto appended = AppendDailyRecordListJSON(scope, dto, &text);
  if (!appended.ok()) return appended.error();
  return nlohmann::ordered_json::parse(text);
}

Result<Done> QuellinLogManageService::AppendDailyRecordListJSON(const Scope& scope,
                                                               const models::DailyRecordListDTO& dto,
                                                               std::string* out_text) const {
  if (dto.Page < 1) return Invalid("page必须大于0");
  if (dto.Size < 1) return Invalid("size必须大于0");
  models::DailyRecordListDTO filter = dto;
  if (!filter.QueryParams.empty()) filter.QueryParams = StripQueryParams(filter.QueryParams);

  const models::DailyRecord q = Entries(scope);
  auto rows = q.GetDailyRecordList(filter);
  if (!rows.ok()) return Failed("日志列表查询失败");
  auto count = q.GetCount(filter);
  if (!count.ok()) return Failed("查询日志总条数失败");

  models::Image images_of;
  images_of.Db = scope.Db;
  images_of.TenantID = scope.TenantID;
  images_of.ShopCode = scope.ShopCode;
  const std::string url_prefix = service::snapshots::ImageURLPrefix(Endpoint);

  std::string& out = *out_text;
  out += "{\"totalPage\":" + std::to_string(PageCount(*count, filter.Size)) +
         ",\"totalElements\":" + std::to_string(static_cast<int32_t>(*count)) + ",\"data\":[";
  std::vector<models::DailyRecordVO>& list = *rows;
  std::vector<std::string> uids;
  // The images of a part of the page, already as their text (smaller than
  // the records), and where each entry's run of them lies in it.
  std::string image_text;
  std::unordered_map<std::string, std::pair<size_t, size_t>> images;
  const size_t per_query = images_of.UIDsPerQuery();
  for (size_t start = 0; start < list.size(); start += per_query) {
    const size_t end = std::min(list.size(), start + per_query);
    uids.clear();
    images.clear();
    image_text.clear();
    std::pair<size_t, size_t>* run = nullptr;
    std::string_view run_uid;
    for (size_t i = start; i < end; ++i) {
      uids.push_back(list[i].UID);
      images.try_emplace(list[i].UID);
    }
    // A failed query leaves every entry of this part listed with null images.
    const bool have_images =
        images_of
            .ForEachImagesInfoOf(uids,
                                 [&](const std::string& uid, models::ImagesInfoVO image) {
                                   // Each entry's images come together.
                                   if (run == nullptr || uid != run_uid) {
                                     auto at = images.find(uid);
                                     if (at == images.end()) return Status::OK();
                                     run = &at->second;
                                     run_uid = at->first;
                                     *run = {image_text.size(), 0};
                                   } else {
                                     image_text.push_back(',');
                                   }
                                   AppendImage(image, url_prefix, &image_text);
                                   run->second = image_text.size() - run->first;
                                   return Status::OK();
                                 })
            .ok();
    // Room for the rest of the page at once, judged by this part (escapes
    // aside), so that the answer does not grow by doubling and copying:
    // room asked for but never written costs no memory.
    size_t need = 0;
    for (size_t i = start; i < end; ++i) {
      const models::DailyRecordVO& r = list[i];
      need += kEntryFrameBytes + r.UID.size() + r.WorkerID.size() + r.Content.size() + r.ImageOrigin.size() +
              r.TriggerCondition.size() + r.KeyID.size();
      auto at = images.find(r.UID);
      if (at != images.end()) need += at->second.second;
    }
    out.reserve(out.size() + (need + need / 8) / (end - start) * (list.size() - start));
    for (size_t i = start; i < end; ++i) {
      if (i > 0) out.push_back(',');
      // An entry without a uid has no images to ask for: null, as a failed read.
      const bool listed = have_images && !list[i].UID.empty();
      std::optional<std::string_view> text;
      if (listed) {
        const std::pair<size_t, size_t> at = images[list[i].UID];
        text = std::string_view(image_text).substr(at.first, at.second);
      }
      AppendEntry(list[i], text, &out);
      list[i] = models::DailyRecordVO();  // its text is in the answer now: room for the next part's images
    }
  }
  out += "]}";
  return Done{};
}

Result<nlohmann::ordered_json> QuellinLogManageService::GetDayCounts(const Scope& scope,
                                                                    const models::DailyRecordListDTO& dto) {
  models::DailyRecordListDTO filter = dto;
  if (!filter.QueryParams.empty()) filter.QueryParams = StripQueryParams(filter.QueryParams);
  auto days = Entries(scope).GetDayCounts(filter);
  if (!days.ok()) return Failed("查询每日条数失败");
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const models::DayCount& d : *days) out.push_back({{"day", d.Day}, {"count", d.Count}});
  return out;
}

Result<std::vector<std::string>> QuellinLogManageService::GetLogCameras(const Scope& scope) {
  auto origins = Entries(scope).GetImageOrigins();
  if (!origins.ok()) return Failed("查询摄像头列表失败");
  std::set<std::string> names;
  for (const std::string& origin : *origins) {
    const size_t slash = origin.find('/');
    if (slash == std::string::npos) continue;
    std::string_view rest = std::string_view(origin).substr(slash + 1);
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      std::string_view name = rest.substr(0, comma);
      if (!name.empty()) names.emplace(name);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return std::vector<std::string>(names.begin(), names.end());
}

namespace {

// Each byte's element text, "\"0\"," to "\"255\",", worked out once.
const std::vector<std::string>& ByteElements() {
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
  if (bytes.empty()) return;
  // Every element text carries its comma after it: the first one's goes in
  // front instead unless this piece starts the array.
  if (!first) out->push_back(',');
  for (char b : bytes) out->append(elements[static_cast<unsigned char>(b)]);
  out->pop_back();
}

Result<std::string> QuellinLogManageService::DailyRecordWorkbook(const Scope& scope,
                                                                 const models::DailyRecordListDTO& dto) {
  auto book = FilledWorkbook(scope, dto);
  if (!book.ok()) return FailedWith(book.status());
  auto bytes = book->Finish();
  if (!bytes.ok()) return FailedWith(LoggedExportFailure(bytes.status()));
  return std::move(*bytes);
}

Result<Done> QuellinLogManageService::WriteDailyRecordWorkbook(
    const Scope& scope, const models::DailyRecordListDTO& dto,
    const std::function<Status(std::string_view)>& sink) {
  auto book = FilledWorkbook(scope, dto);
  if (!book.ok()) return FailedWith(book.status());
  if (Status s = LoggedExportFailure(book->FinishInto(sink)); !s.ok()) return FailedWith(s);
  return Done{};
}

Result<nlohmann::ordered_json> QuellinLogManageService::GetDailyRecordExcel(const Scope& scope,
                                                                           const models::DailyRecordListDTO& dto) {
  auto bytes = DailyRecordWorkbook(scope, dto);
  if (!bytes.ok()) return bytes.error();
  return ByteStrings(*bytes);
}

Result<std::string> QuellinLogManageService::DeleteDailyRecord(const Scope& scope, const std::string& uid) {
  if (!Entries(scope).DeleteDailyRecord(uid).ok()) return Failed("青岚日志删除失败");
  return std::string("青岚日志删除成功");
}

Result<std::string> QuellinLogManageService::DeleteDailyRecords(const Scope& scope,
                                                                const std::string& trigger_condition) {
  if (!Entries(scope).DeleteDailyRecords(trigger_condition).ok()) return Failed("青岚日志删除失败");
  return std::string("青岚日志删除成功");
}

}  // namespace service::work_log
