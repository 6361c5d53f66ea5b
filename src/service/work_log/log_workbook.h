#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/daily_record.h"
#include "tavlib/common/utils/status.h"

namespace service::work_log {

// The work-log export as an XLSX file, written row by row: sheet
// "青岚操作日志", a header row, then one row of text cells per entry in the
// order given. Each row goes to a private temp file as soon as the next one
// starts, so memory stays flat however many entries there are. Failure texts:
// "青岚日志Excel导出失败" when the workbook or sheet cannot be made, a row
// cannot be written or the finished file lacks any row or cell given, "青岚Excel解析Byte[]失败" when the file cannot be
// created, finished or read back. Move-only; not for use by several threads.
class LogWorkbook {
 public:
  // The workbook writer's own process: when `argv` asks for it (a child
  // started by Create), writes the workbook from the rows on its channel and
  // returns the exit code; otherwise returns nothing and lets Create start
  // such children. The program's main calls it first, before any thread.
  static std::optional<int> RunWriterIfAsked(int argc, char** argv);

  // A workbook with the sheet, its column widths and the header row.
  static tavlib::common::utils::Result<LogWorkbook> Create();

  LogWorkbook(LogWorkbook&&) noexcept;
  LogWorkbook& operator=(LogWorkbook&&) noexcept;
  ~LogWorkbook();

  // Appends the next entry's row, numbered 1, 2, ... in call order.
  tavlib::common::utils::Status AddEntry(const models::DailyRecord& entry);
  // Closes the workbook and returns the file's bytes; no entry can follow.
  tavlib::common::utils::Result<std::string> Finish();
  // Closes the workbook and hands the file's bytes to `sink` in pieces of at
  // most 16 KiB, in order, so the whole file is never in memory; a failure
  // of `sink` fails this with "青岚Excel解析Byte[]失败".
  tavlib::common::utils::Status FinishInto(
      const std::function<tavlib::common::utils::Status(std::string_view)>& sink);

 private:
  // Closes the writer, then checks the file against the rows given to it.
  tavlib::common::utils::Status Close();
  tavlib::common::utils::Status CloseWriter();

  struct State;
  explicit LogWorkbook(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace service::work_log
