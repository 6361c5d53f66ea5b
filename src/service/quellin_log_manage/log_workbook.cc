#include "service/quellin_log_manage/log_workbook.h"

#include <xlsxwriter.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/files.h"
#include "service/quellin_log_manage/temp_file.h"
#include "tavlib/common/utils/datetime.h"
#include "platform/open_file.h"

namespace service::quellin_log_manage {

namespace {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

constexpr const char* kSheetName = "青岚操作日志";
constexpr const char* kExportFailed = "青岚日志Excel导出失败";
constexpr const char* kBytesFailed = "青岚Excel解析Byte[]失败";
constexpr double kRowHeight = 28.3464567;  // 1 cm in points
constexpr double kColumnWidths[] = {5, 20, 45, 15, 10, 200};
constexpr const char* kHeader[] = {"序号", "存储时间", "图片来源", "触发条件", "操作员", "相关详情"};
constexpr size_t kMaxCellChars = 32767;  // what a spreadsheet cell can hold
constexpr size_t kEscapeChars = 7;       // "_xHHHH_"

struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};

// The writer adds the cell padding (5 of the 7 pixels of a digit) to the width
// it is given; take it off first so the stored width is exactly `chars`.
double WriterWidth(double chars) { return chars - 5.0 / 7.0; }

constexpr char32_t kReplacement = 0xFFFD;  // stands for bytes that are no UTF-8

// One character read from UTF-8 text; `bad` when the bytes at the start are
// no well-formed sequence, and then `len` covers the longest ill-formed start
// (one replacement character stands for it). Encoded surrogates are read as
// such so that they can be told apart.
struct CodePoint {
  char32_t value = 0;
  size_t len = 1;
  bool bad = false;
};

CodePoint DecodeUTF8(std::string_view s, size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1, false};
  size_t need = 0;
  char32_t value = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, true};
  }
  for (size_t i = 1; i <= need; ++i) {
    if (at + i >= s.size()) return {0, i, true};
    const auto b = static_cast<unsigned char>(s[at + i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return {0, i, true};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need + 1, false};
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUTF8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// True when `s` from `at` reads "xHHHH_": after an underscore, the rest of
// the format's own character escape.
bool EscapeFollows(std::string_view s, size_t at) {
  if (at + 6 > s.size() || s[at] != 'x' || s[at + 5] != '_') return false;
  for (size_t i = at + 1; i < at + 5; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// A stored text as the sheet may hold it, whatever it contains: the sheet's
// XML must stay well-formed, or no spreadsheet program opens the export.
// Control characters XML does not allow are written in the format's _xHHHH_
// escape (so NUL no longer ends the text), text that only looks like such an
// escape gets its underscore escaped, characters without any XML form
// (U+FFFE, U+FFFF, unpaired surrogates) are left out, bytes that are no
// UTF-8 become U+FFFD; cut to what one cell can hold, on a character boundary.
std::string CellText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t chars = 0;
  for (size_t at = 0; at < s.size() && chars < kMaxCellChars;) {
    const CodePoint cp = DecodeUTF8(s, at);
    at += cp.len;
    char32_t c = cp.bad ? kReplacement : cp.value;
    if (IsHighSurrogate(c) && at < s.size()) {
      // A pair written as two encoded halves is still one character.
      const CodePoint low = DecodeUTF8(s, at);
      if (!low.bad && IsLowSurrogate(low.value)) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low.value - 0xDC00);
        at += low.len;
      }
    }
    if (IsHighSurrogate(c) || IsLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) continue;
    // The writer counts the characters of the escaped text against the limit.
    if (c < 0x20 && c != '\t' && c != '\n') {
      if (chars + kEscapeChars > kMaxCellChars) break;
      char escape[kEscapeChars + 1];
      std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(c));
      out += escape;
      chars += kEscapeChars;
    } else if (c == '_' && EscapeFollows(s, at)) {
      if (chars + kEscapeChars > kMaxCellChars) break;
      out += "_x005F_";
      chars += kEscapeChars;
    } else {
      AppendUTF8(&out, c);
      ++chars;
    }
  }
  return out;
}

// False when the sheet cannot take the row (past the last row a sheet has),
// so that no entry is dropped from an export reported as complete. The height
// is set before the cells: the writer keeps only the current row, so a row
// cannot be touched once the next one has begun.
bool WriteRow(lxw_worksheet* ws, lxw_row_t row, const std::string (&cells)[6]) {
  if (worksheet_set_row(ws, row, kRowHeight, nullptr) != LXW_NO_ERROR) return false;
  for (lxw_col_t col = 0; col < 6; ++col) {
    if (worksheet_write_string(ws, row, col, CellText(cells[col]).c_str(), nullptr) != LXW_NO_ERROR) return false;
  }
  return true;
}

constexpr size_t kChunkBytes = 16 * 1024;

// The file handed to `sink` piece by piece, in order.
Status ReadInChunks(const std::string& path, const std::function<Status(std::string_view)>& sink) {
  auto file = platform::OpenFile::Open(path);
  if (!file.ok()) return file.status();
  std::string chunk(kChunkBytes, '\0');
  std::uint64_t offset = 0;
  for (;;) {
    Result<size_t> got = (*file)->ReadAt(offset, chunk.data(), chunk.size());
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    offset += *got;
    if (Status s = sink(std::string_view(chunk.data(), *got)); !s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace

struct LogWorkbook::State {
  // Declared first so that it is removed only after the writer has let go.
  std::unique_ptr<TempFile> file;
  std::unique_ptr<lxw_workbook, WorkbookCloser> wb;
  lxw_worksheet* ws = nullptr;  // owned by wb; null once finished
  lxw_row_t next_row = 1;       // row 0 is the header
};

LogWorkbook::LogWorkbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
LogWorkbook::LogWorkbook(LogWorkbook&&) noexcept = default;
LogWorkbook& LogWorkbook::operator=(LogWorkbook&&) noexcept = default;
LogWorkbook::~LogWorkbook() = default;

Result<LogWorkbook> LogWorkbook::Create() {
  auto state = std::make_unique<State>();
  auto file = TempFile::Create();
  if (!file.ok()) return Status::Error(kBytesFailed);
  state->file = std::move(*file);

  // Constant-memory mode: each finished row is written out to a scratch file
  // in the temp folder, and text goes into the cells themselves instead of a
  // shared-string table that would hold every distinct text until the end.
  std::string tmpdir = state->file->dir();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  state->wb.reset(workbook_new_opt(state->file->path().c_str(), &options));
  if (!state->wb) return Status::Error(kExportFailed);
  state->ws = workbook_add_worksheet(state->wb.get(), kSheetName);
  if (state->ws == nullptr) return Status::Error(kExportFailed);

  for (lxw_col_t col = 0; col < 6; ++col) {
    worksheet_set_column(state->ws, col, col, WriterWidth(kColumnWidths[col]), nullptr);
  }
  if (!WriteRow(state->ws, 0, {kHeader[0], kHeader[1], kHeader[2], kHeader[3], kHeader[4], kHeader[5]})) {
    return Status::Error(kExportFailed);
  }
  return LogWorkbook(std::move(state));
}

Status LogWorkbook::AddEntry(const models::DailyRecord& entry) {
  if (!state_ || state_->ws == nullptr) return Status::Error(kExportFailed);
  const lxw_row_t row = state_->next_row;
  if (!WriteRow(state_->ws, row,
                {std::to_string(row), tavlib::common::utils::DatetimeToString(entry.CreateTime, "datetime"),
                 entry.ImageOrigin, entry.TriggerCondition, entry.WorkerID, entry.Content})) {
    return Status::Error(kExportFailed);
  }
  ++state_->next_row;
  return Status::OK();
}

Status LogWorkbook::Close() {
  if (!state_ || state_->ws == nullptr) return Status::Error(kBytesFailed);
  state_->ws = nullptr;
  if (workbook_close(state_->wb.release()) != LXW_NO_ERROR) return Status::Error(kBytesFailed);
  return Status::OK();
}

Result<std::string> LogWorkbook::Finish() {
  if (Status s = Close(); !s.ok()) return s;
  auto bytes = platform::ReadWholeFile(state_->file->path());
  if (!bytes.ok()) return Status::Error(kBytesFailed);
  return std::move(*bytes);
}

Status LogWorkbook::FinishInto(const std::function<Status(std::string_view)>& sink) {
  if (Status s = Close(); !s.ok()) return s;
  if (!ReadInChunks(state_->file->path(), sink).ok()) return Status::Error(kBytesFailed);
  return Status::OK();
}

}  // namespace service::quellin_log_manage
