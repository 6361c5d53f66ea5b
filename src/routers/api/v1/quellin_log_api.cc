#include "routers/api/v1/quellin_log_api.h"

#include "models/daily_record_list_dto.h"
#include "routers/api/v1/handler_util.h"
#include "service/quellin_log_manage/quellin_log_manage_service.h"
#include "tavlib/common/utils/url.h"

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
  AnswerService(r, MakeService(c, *tenant).GetDailyRecordExcel(dto));
}

}  // namespace routers::api::v1
