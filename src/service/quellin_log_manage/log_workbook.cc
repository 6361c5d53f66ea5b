#include "service/quellin_log_manage/log_workbook.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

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

// A private file in the system temp folder (mode 0600 from mkstemp), removed
// when this goes out of scope whatever happened in between.
class TempFile {
 public:
  static Result<std::unique_ptr<TempFile>> Create() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string pattern = (dir / "quellin-log-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) return Status::Error("mkstemp failed");
    close(fd);  // the workbook writer opens the file by name
    return std::unique_ptr<TempFile>(new TempFile(std::move(pattern)));
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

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
// so that no entry is dropped from an export reported as complete.
bool WriteRow(lxw_worksheet* ws, lxw_row_t row, const std::string (&cells)[6]) {
  if (worksheet_set_row(ws, row, kRowHeight, nullptr) != LXW_NO_ERROR) return false;
  for (lxw_col_t col = 0; col < 6; ++col) {
    if (worksheet_write_string(ws, row, col, CellText(cells[col]).c_str(), nullptr) != LXW_NO_ERROR) return false;
  }
  return true;
}

Result<std::string> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("cannot open the workbook file");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Status::Error("cannot read the workbook file");
  return bytes;
}

}  // namespace

Result<std::string> BuildLogWorkbook(const std::vector<models::DailyRecord>& rows) {
  auto file = TempFile::Create();
  if (!file.ok()) return Status::Error(kBytesFailed);

  std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new((*file)->path().c_str()));
  if (!wb) return Status::Error(kExportFailed);
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), kSheetName);
  if (ws == nullptr) return Status::Error(kExportFailed);

  for (lxw_col_t col = 0; col < 6; ++col) worksheet_set_column(ws, col, col, WriterWidth(kColumnWidths[col]), nullptr);

  if (!WriteRow(ws, 0, {kHeader[0], kHeader[1], kHeader[2], kHeader[3], kHeader[4], kHeader[5]}))
    return Status::Error(kExportFailed);
  lxw_row_t row = 1;
  for (const models::DailyRecord& r : rows) {
    if (!WriteRow(ws, row, {std::to_string(row), tavlib::common::utils::DatetimeToString(r.CreateTime, "datetime"),
                            r.ImageOrigin, r.TriggerCondition, r.WorkerID, r.Content}))
      return Status::Error(kExportFailed);
    ++row;
  }

  lxw_error err = workbook_close(wb.release());
  if (err != LXW_NO_ERROR) return Status::Error(kBytesFailed);
  auto bytes = ReadAll((*file)->path());
  if (!bytes.ok()) return Status::Error(kBytesFailed);
  return std::move(*bytes);
}

}  // namespace service::quellin_log_manage
