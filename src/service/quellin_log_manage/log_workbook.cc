#include "service/quellin_log_manage/log_workbook.h"

#include <xlsxwriter.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "service/quellin_log_manage/temp_file.h"
#include "tavlib/common/utils/datetime.h"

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

struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};

// The writer adds the cell padding (5 of the 7 pixels of a digit) to the width
// it is given; take it off first so the stored width is exactly `chars`.
double WriterWidth(double chars) { return chars - 5.0 / 7.0; }

// Cuts text to what one cell can hold, on a UTF-8 character boundary.
std::string CellText(const std::string& s) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == kMaxCellChars) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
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

// The whole file in one allocation of its known size.
Result<std::string> ReadAll(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Status::Error("cannot size the workbook file: " + ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("cannot open the workbook file");
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return Status::Error("cannot read the workbook file");
  }
  return bytes;
}

// The file handed to `sink` piece by piece, in order.
Status ReadInChunks(const std::string& path, const std::function<Status(std::string_view)>& sink) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("cannot open the workbook file");
  std::string chunk(kChunkBytes, '\0');
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    if (Status s = sink(std::string_view(chunk.data(), got)); !s.ok()) return s;
  }
  if (in.bad()) return Status::Error("cannot read the workbook file");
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
  auto bytes = ReadAll(state_->file->path());
  if (!bytes.ok()) return Status::Error(kBytesFailed);
  return std::move(*bytes);
}

Status LogWorkbook::FinishInto(const std::function<Status(std::string_view)>& sink) {
  if (Status s = Close(); !s.ok()) return s;
  if (!ReadInChunks(state_->file->path(), sink).ok()) return Status::Error(kBytesFailed);
  return Status::OK();
}

}  // namespace service::quellin_log_manage
