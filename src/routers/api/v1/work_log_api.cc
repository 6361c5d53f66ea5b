#include "routers/api/v1/work_log_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "models/daily_record_list_dto.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "routers/api/v1/handler_util.h"
#include "service/work_log/quellin_log_manage_service.h"
#include "service/work_log/temp_file.h"
#include "tavlib/common/utils/url.h"
#include "tavlib/net/message_codes/msg.h"

namespace routers::api::v1 {

namespace {

using service::work_log::QuellinLogManageService;
using service::work_log::TempFile;
using tavlib::common::utils::Status;

constexpr size_t kDateBytes = 10;  // yyyy-MM-dd
constexpr const char* kBytesFailed = "青岚Excel解析Byte[]失败";

bool DecodeFilter(tavlib::net::response::Responder& r, models::DailyRecordListDTO* dto) {
  return BindJSON(r, [dto](const std::string& body) { return dto->Decode(body); });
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

// The success envelope's text with `kWorkbookMarker` where the result data goes.
constexpr std::string_view kWorkbookMarker = "\"quellin-workbook-bytes\"";
std::string EnvelopeFrame() {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["code"] = 200;
  envelope["data"] = dto::Ok(std::string(kWorkbookMarker.substr(1, kWorkbookMarker.size() - 2))).ToJson();
  envelope["msg"] = tavlib::net::message_codes::GetMsg(tavlib::net::message_codes::kSuccess);
  return tavlib::net::http_server::EncodeJSON(envelope);
}

// Answers a listing page: its text goes into the success envelope as it is,
// so the page is never held as a document (a page may be every entry).
void AnswerPage(tavlib::net::http_server::Context& c, tavlib::net::response::Responder& r, const service::Scope& scope,
                const service::host::LocalEndpoint& endpoint, const models::DailyRecordListDTO& dto) {
  const std::string frame = EnvelopeFrame();
  const size_t at = frame.find(kWorkbookMarker);
  std::string body = frame.substr(0, at);
  const QuellinLogManageService service{endpoint};
  auto appended = service.AppendDailyRecordListJSON(scope, dto, &body);
  if (!appended.ok()) return AnswerError(r, appended.error());
  body.append(frame, at + kWorkbookMarker.size());
  c.Write(200, "application/json; charset=utf-8", "");
  tavlib::net::http_server::Response& res = c.Res();
  if (res.body.empty()) {
    res.body = std::move(body);
  } else {
    res.body += body;
  }
}

// What a file answer holds on to until it has been sent: the open file, then
// the temp file's name, so the file is closed before it is removed.
struct SentTempFile {
  std::unique_ptr<TempFile> temp;
  std::shared_ptr<platform::OpenFile> file;
};

// How the answer carries the workbook.
enum class WorkbookForm {
  kByteStrings,  // the envelope with one decimal string per byte
  kFile,         // the workbook's own bytes
};

constexpr const char* kSpreadsheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Runs the export and answers it. The answer (for byte strings some six bytes
// per workbook byte) is written to a temp file as the workbook is read back
// piece by piece, and sent from there: neither the workbook nor its text is
// ever whole in memory. Failures answer the failure envelope.
void AnswerWorkbook(tavlib::net::http_server::Context& c, tavlib::net::response::Responder& r, const service::Scope& scope,
                    const models::DailyRecordListDTO& dto, WorkbookForm form) {
  auto temp = TempFile::Create();
  if (!temp.ok()) return AnswerError(r, service::Failed(kBytesFailed));
  const bool strings = form == WorkbookForm::kByteStrings;
  const std::string frame = strings ? EnvelopeFrame() : std::string(kWorkbookMarker);
  const size_t at = frame.find(kWorkbookMarker);

  auto out = platform::OutputFile::Open((*temp)->path());
  if (!out.ok()) return AnswerError(r, service::Failed(kBytesFailed));
  bool written = !strings || (out->Write(std::string_view(frame.data(), at)).ok() && out->Write("[").ok());
  bool first = true;
  std::string text;
  auto exported = QuellinLogManageService::WriteDailyRecordWorkbook(scope, dto, [&](std::string_view piece) {
    if (strings) {
      text.clear();
      text.reserve(service::work_log::ByteStringsLength(piece));  // enough for the comma in front too
      service::work_log::AppendByteStringElements(piece, first, &text);
      first = false;
      written = written && out->Write(text).ok();
    } else {
      written = written && out->Write(piece).ok();
    }
    return written ? Status::OK() : Status::Error("cannot write the answer file");
  });
  if (!exported.ok()) return AnswerError(r, exported.error());
  if (strings) {
    written = written && out->Write("]").ok() &&
              out->Write(std::string_view(frame).substr(at + kWorkbookMarker.size())).ok();
  }
  if (!out->Close().ok() || !written) return AnswerError(r, service::Failed(kBytesFailed));

  auto file = platform::OpenFile::Open((*temp)->path());
  if (!file.ok()) return AnswerError(r, service::Failed(kBytesFailed));
  const std::uint64_t size = (*file)->Size();
  auto held = std::make_shared<SentTempFile>(SentTempFile{std::move(*temp), std::move(*file)});

  if (!strings) {
    c.SetHeader("Content-Type", kSpreadsheetType);
    c.SetHeader("Content-Disposition", ContentDisposition(dto.StartTime, dto.EndTime));
    c.SetHeader("Access-Control-Expose-Headers", "Content-Disposition");
  }
  c.Write(200, "application/json; charset=utf-8", "");
  tavlib::net::http_server::Response& res = c.Res();
  // Anything already written goes out in front of the file.
  res.file_segments.clear();
  res.file_segments.push_back({std::move(res.body), 0, size});
  res.body.clear();
  res.file = std::shared_ptr<platform::OpenFile>(held, held->file.get());
}

}  // namespace

std::string ExcelFileName(std::string_view start_time, std::string_view end_time) {
  return tavlib::common::utils::QueryEscape("青岚") + " " + std::string(start_time.substr(0, kDateBytes)) + "-" +
         std::string(end_time.substr(0, kDateBytes)) + ".xlsx";
}

std::string ContentDisposition(std::string_view start_time, std::string_view end_time) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string dates =
      std::string(start_time.substr(0, kDateBytes)) + "-" + std::string(end_time.substr(0, kDateBytes)) + ".xlsx";
  // The fallback for readers without filename*: the name as it always was
  // (the Chinese name percent-encoded), as a quoted string of plain ASCII.
  std::string fallback;
  for (unsigned char ch : ExcelFileName(start_time, end_time)) {
    fallback += ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\' ? static_cast<char>(ch) : '_';
  }
  // RFC 8187: every byte outside attr-char percent-encoded.
  std::string encoded;
  for (unsigned char ch : "青岚 " + dates) {
    const bool attr_char = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(ch)) != std::string_view::npos;
    if (attr_char) {
      encoded += static_cast<char>(ch);
    } else {
      encoded += '%';
      encoded += kHex[ch >> 4];
      encoded += kHex[ch & 0xF];
    }
  }
  return "attachment;filename=\"" + fallback + "\";filename*=utf-8''" + encoded;
}

void GetDailyRecordList(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetDailyRecordList");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeFilter(r, &dto)) return;
  AnswerPage(c, r, ScopeOf(*tenant), parts.Endpoint, dto);
}

void GetDailyRecordExcel(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetDailyRecordExcel");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  if (!DecodeFilter(r, &dto)) return;
  if (!UsableDate(dto.StartTime) || !UsableDate(dto.EndTime)) {
    // Refused before any header is set: status 500, empty body, no envelope.
    c.CommitStatus(500);
    c.Abort();
    return;
  }
  c.SetHeader("Content-Type", kSpreadsheetType);
  c.SetHeader("Content-Disposition", ContentDisposition(dto.StartTime, dto.EndTime));
  c.SetHeader("Access-Control-Expose-Headers", "Content-Disposition");
  AnswerWorkbook(c, r, ScopeOf(*tenant), dto, WorkbookForm::kByteStrings);
}

void GetDailyRecordExcelFile(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinLogManageService.GetDailyRecordExcelFile");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  models::DailyRecordListDTO dto;
  // Times too short for the file name are a bad parameter here, answered in
  // the envelope like a body that cannot be decoded.
  auto decode = [&dto](const std::string& body) {
    Status s = dto.Decode(body);
    if (s.ok() && (!UsableDate(dto.StartTime) || !UsableDate(dto.EndTime))) return Status::Error("short time");
    return s;
  };
  if (!BindJSON(r, decode)) return;
  // The download headers come with the workbook only; a failure is the JSON envelope.
  AnswerWorkbook(c, r, ScopeOf(*tenant), dto, WorkbookForm::kFile);
}

}  // namespace routers::api::v1
