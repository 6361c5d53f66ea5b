#include "routers/api/v1/quellin_log_api.h"

#include "models/daily_record_list_dto.h"
#include "routers/api/v1/handler_util.h"
#include "service/quellin_log_manage/quellin_log_manage_service.h"
#include "tavlib/common/utils/url.h"
#include "tavlib/net/e/msg.h"

namespace routers::api::v1 {

namespace {

using service::quellin_log_manage::QuellinLogManageService;

constexpr size_t kDateBytes = 10;  // yyyy-MM-dd

QuellinLogManageService MakeService(tavlib::net::engine::Context& c, const TenantDTO& tenant) {
  QuellinLogManageService s;
  s.Db = tenant.Db;
  s.C = &c;
  s.TenantID = tenant.TenantID;
  s.ShopCode = tenant.ShopCode;
  return s;
}

bool DecodeFilter(tavlib::net::app::Responder& r, models::DailyRecordListDTO* dto) {
  return BindJSON(r, [dto](const nlohmann::ordered_json& v) { return dto->Decode(v); });
}

// The date part goes into a response header, so it must be long enough and
// free of control characters (no CR/LF can add or split a header).
bool UsableDate(std::string_view t) {
  if (t.size() < kDateBytes) return false;
  for (char ch : t.substr(0, kDateBytes)) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

// Answers the workbook in the success envelope. The byte array is written as
// text straight into the answer, in one allocation of its exact size: as JSON
// values it would take some sixty bytes of memory per workbook byte, twice
// over. The workbook is let go as soon as its text is made.
void AnswerWorkbook(tavlib::net::engine::Context& c, std::string workbook) {
  static constexpr std::string_view kMarker = "\"quellin-workbook-bytes\"";
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["code"] = 200;
  envelope["data"] = dto::Ok(std::string(kMarker.substr(1, kMarker.size() - 2))).ToJson();
  envelope["msg"] = tavlib::net::e::GetMsg(tavlib::net::e::kSuccess);
  const std::string frame = tavlib::net::engine::EncodeJSON(envelope);
  const size_t at = frame.find(kMarker);
  std::string body;
  body.reserve(frame.size() - kMarker.size() + service::quellin_log_manage::ByteStringsLength(workbook));
  body.append(frame, 0, at);
  service::quellin_log_manage::AppendByteStrings(workbook, &body);
  std::string().swap(workbook);
  body.append(frame, at + kMarker.size());
  c.Write(200, "application/json; charset=utf-8", "");
  std::string& out = c.Res().body;
  if (out.empty()) {
    out = std::move(body);
  } else {
    out += body;
  }
}

}  // namespace

std::string ExcelFileName(std::string_view start_time, std::string_view end_time) {
  return tavlib::common::utils::QueryEscape("青岚") + " " + std::string(start_time.substr(0, kDateBytes)) + "-" +
         std::string(end_time.substr(0, kDateBytes)) + ".xlsx";
}

void GetDailyRecordList(tavlib::net::engine::Context& c) {
  auto r = MakeResponder(c, "quellinLogManageService.GetDailyRecordList");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeFilter(r, &dto)) return;
  AnswerService(r, MakeService(c, *tenant).GetDailyRecordList(dto));
}

void GetDailyRecordExcel(tavlib::net::engine::Context& c) {
  auto r = MakeResponder(c, "quellinLogManageService.GetDailyRecordExcel");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeFilter(r, &dto)) return;
  if (!UsableDate(dto.StartTime) || !UsableDate(dto.EndTime)) {
    // Refused before any header is set: status 500, empty body, no envelope.
    c.CommitStatus(500);
    c.Abort();
    return;
  }
  const std::string name = ExcelFileName(dto.StartTime, dto.EndTime);
  c.SetHeader("Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  c.SetHeader("Content-Disposition", "attachment;filename=" + name + ";filename*=utf-8''" + name);
  c.SetHeader("Access-Control-Expose-Headers", "Content-Disposition");
  auto workbook = MakeService(c, *tenant).DailyRecordWorkbook(dto);
  if (!workbook.ok()) return AnswerService(r, dto::Fail(workbook.message()));
  AnswerWorkbook(c, std::move(*workbook));
}

}  // namespace routers::api::v1
