#include "service/work_log/log_workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/narrow_file.h"
#include "platform/open_file.h"
#include "service/work_log/log_workbook_check.h"
#include "service/work_log/temp_file.h"
#include "tavlib/common/utils/datetime.h"

namespace service::work_log {

namespace {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

constexpr const char* kSheetName = "青岚操作日志";
constexpr const char* kExportFailed = "青岚日志Excel导出失败";
constexpr const char* kBytesFailed = "青岚Excel解析Byte[]失败";
constexpr double kRowHeight = 28.3464567;  // 1 cm in points
constexpr double kColumnWidths[] = {5, 20, 45, 15, 10, 200};
constexpr lxw_col_t kColumns = 6;
constexpr const char* kHeader[kColumns] = {"序号", "存储时间", "图片来源", "触发条件", "操作员", "相关详情"};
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
// The cells are given as CellText made them.
bool WriteRow(lxw_worksheet* ws, lxw_row_t row, const std::string (&cells)[kColumns]) {
  if (worksheet_set_row(ws, row, kRowHeight, nullptr) != LXW_NO_ERROR) return false;
  for (lxw_col_t col = 0; col < kColumns; ++col) {
    if (worksheet_write_string(ws, row, col, cells[col].c_str(), nullptr) != LXW_NO_ERROR) return false;
  }
  return true;
}

// The header row as given to the writer.
void HeaderCells(std::string (&cells)[kColumns]) {
  for (lxw_col_t col = 0; col < kColumns; ++col) cells[col] = kHeader[col];
}

// A row's cells counted as given to the writer.
void TallyRow(SheetTally* tally, const std::string (&cells)[kColumns]) {
  tally->AddRow();
  for (const std::string& cell : cells) tally->AddCell(cell);
}

// One entry's cells as the sheet holds them.
void EntryCells(const models::DailyRecord& entry, lxw_row_t row, std::string (&cells)[kColumns]) {
  cells[0] = std::to_string(row);
  cells[1] = CellText(tavlib::common::utils::DatetimeToString(entry.CreateTime, "datetime"));
  cells[2] = CellText(entry.ImageOrigin);
  cells[3] = CellText(entry.TriggerCondition);
  cells[4] = CellText(entry.WorkerID);
  cells[5] = CellText(entry.Content);
}

// The writer's workbook with the sheet, its column widths and the header
// row, writing to `path`; null sheet when any of it fails.
struct Writer {
  std::unique_ptr<lxw_workbook, WorkbookCloser> wb;
  lxw_worksheet* ws = nullptr;  // owned by wb
};

Writer OpenWriter(const std::string& path, std::string tmpdir) {
  // Constant-memory mode: each finished row is written out to a scratch file
  // in the temp folder, and text goes into the cells themselves instead of a
  // shared-string table that would hold every distinct text until the end.
  Writer w;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  w.wb.reset(workbook_new_opt(path.c_str(), &options));
  if (!w.wb) return w;
  lxw_worksheet* ws = workbook_add_worksheet(w.wb.get(), kSheetName);
  if (ws == nullptr) return w;
  for (lxw_col_t col = 0; col < kColumns; ++col) {
    if (worksheet_set_column(ws, col, col, WriterWidth(kColumnWidths[col]), nullptr) != LXW_NO_ERROR) return w;
  }
  std::string header[kColumns];
  HeaderCells(header);
  if (WriteRow(ws, 0, header)) w.ws = ws;
  return w;
}

// The workbook is written by a child process where there is one: the writer
// library does not survive every failed allocation (it goes on with a null
// pointer), and a crash there must end only this export. The parent streams
// the finished cell texts over the channel, each as a 4-byte length and its
// bytes, kColumns to a row, and a row that starts with kEndOfRows as the
// length says the rows are complete. The child's exit code tells the outcome.
constexpr std::uint32_t kEndOfRows = 0xFFFFFFFFu;
// The most bytes CellText makes of one cell: an escape takes 7 bytes for
// its 7 characters, any other character at most 4.
constexpr std::uint32_t kMaxCellBytes = 4 * kMaxCellChars;
// Rows are sent in batches of about this size.
constexpr size_t kSendBatchBytes = 64 * 1024;
// How long the child may keep the parent waiting to take rows, and to finish
// the file once all are sent; past it the child is killed and the export fails.
constexpr auto kChildInputLimit = std::chrono::seconds(30);
constexpr auto kChildFinishLimit = std::chrono::seconds(60);
enum ChildExit : int { kChildDone = 0, kChildExportFailed = 1, kChildCloseFailed = 2 };

void AppendCell(std::string* out, std::string_view cell) {
  const auto n = static_cast<std::uint32_t>(cell.size());
  char len[4];
  std::memcpy(len, &n, sizeof len);
  out->append(len, sizeof len);
  out->append(cell);
}

// Reads the channel in the child, buffered.
class ChannelReader {
 public:
  explicit ChannelReader(int fd) : fd_(fd) {}
  // False at the end of the channel or on a read error.
  bool Read(char* out, size_t n) {
    while (n > 0) {
      if (at_ == got_) {
        std::ptrdiff_t r = platform::ReadSome(fd_, buf_, sizeof buf_);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        at_ = 0;
        got_ = static_cast<size_t>(r);
      }
      size_t take = std::min(n, got_ - at_);
      std::memcpy(out, buf_ + at_, take);
      at_ += take;
      out += take;
      n -= take;
    }
    return true;
  }
  bool ReadLength(std::uint32_t* n) {
    char b[4];
    if (!Read(b, sizeof b)) return false;
    std::memcpy(n, b, sizeof b);
    return true;
  }

 private:
  int fd_;
  char buf_[kSendBatchBytes];
  size_t at_ = 0, got_ = 0;
};

// The child's whole work: only the writer library, its files and the channel.
int WriteWorkbookFromChannel(int channel, const std::string& path, const std::string& tmpdir) {
  Writer w = OpenWriter(path, tmpdir);
  if (w.ws == nullptr) return kChildExportFailed;
  auto reader = std::make_unique<ChannelReader>(channel);
  std::string cells[kColumns];
  for (lxw_row_t row = 1;; ++row) {
    for (lxw_col_t col = 0; col < kColumns; ++col) {
      std::uint32_t n = 0;
      if (!reader->ReadLength(&n)) return kChildExportFailed;  // the parent gave up
      if (n == kEndOfRows && col == 0) {
        if (workbook_close(w.wb.release()) != LXW_NO_ERROR) return kChildCloseFailed;
        return kChildDone;
      }
      if (n > kMaxCellBytes) return kChildExportFailed;
      cells[col].resize(n);
      if (!reader->Read(cells[col].data(), n)) return kChildExportFailed;
    }
    if (!WriteRow(w.ws, row, cells)) return kChildExportFailed;
  }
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

constexpr const char* kWriterArg = "--write-log-workbook";
// Set by main at start-up, before any thread, read-only after: whether this
// program is the service, which can run itself as the writer. Elsewhere (a
// test program) the child is a plain fork, which a lock held by another
// thread at the fork could stall until its bound.
bool program_runs_writer = false;

}  // namespace

std::optional<int> LogWorkbook::RunWriterIfAsked(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == kWriterArg) {
    return WriteWorkbookFromChannel(platform::ChildProcess::kExecChannel, argv[2], argv[3]);
  }
  program_runs_writer = true;
  return std::nullopt;
}

struct LogWorkbook::State {
  // Declared first so that it is removed only after the writer has let go.
  std::unique_ptr<TempFile> file;
  // Where the workbook is written in a child process: the child, and the
  // rows not yet sent to it.
  std::optional<platform::ChildProcess> child;
  std::string unsent;
  // Where it is written here.
  Writer writer;
  bool open = true;        // false once finished or broken
  lxw_row_t next_row = 1;  // row 0 is the header
  // The rows given to the writer, against which the file it wrote is checked.
  SheetTally given;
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
  const std::string& path = state->file->path();
  const std::string& tmpdir = state->file->dir();
  std::string header[kColumns];
  HeaderCells(header);
  TallyRow(&state->given, header);

  if (platform::ChildProcessesSupported()) {
    auto child = program_runs_writer
                     ? platform::ChildProcess::StartProgram({kWriterArg, path, tmpdir})
                     : platform::ChildProcess::Start(
                           [&path, &tmpdir](int channel) { return WriteWorkbookFromChannel(channel, path, tmpdir); });
    if (!child.ok()) return Status::Error(kExportFailed);
    state->child.emplace(std::move(*child));
    state->unsent.reserve(kSendBatchBytes + kSendBatchBytes / 4);
    return LogWorkbook(std::move(state));
  }
  state->writer = OpenWriter(path, tmpdir);
  if (state->writer.ws == nullptr) return Status::Error(kExportFailed);
  return LogWorkbook(std::move(state));
}

Status LogWorkbook::AddEntry(const models::DailyRecord& entry) {
  if (!state_ || !state_->open) return Status::Error(kExportFailed);
  const lxw_row_t row = state_->next_row;
  // Past the last row a sheet has: refused, so that no entry is dropped from
  // an export reported as complete.
  if (row >= LXW_ROW_MAX) return Status::Error(kExportFailed);
  std::string cells[kColumns];
  EntryCells(entry, row, cells);
  if (state_->child) {
    for (const std::string& cell : cells) AppendCell(&state_->unsent, cell);
    if (state_->unsent.size() >= kSendBatchBytes) {
      if (!state_->child->Send(state_->unsent, kChildInputLimit).ok()) {
        state_->open = false;
        return Status::Error(kExportFailed);
      }
      state_->unsent.clear();
    }
  } else if (!WriteRow(state_->writer.ws, row, cells)) {
    return Status::Error(kExportFailed);
  }
  TallyRow(&state_->given, cells);
  ++state_->next_row;
  return Status::OK();
}

Status LogWorkbook::Close() {
  if (Status s = CloseWriter(); !s.ok()) return s;
  // The writer reports success even when an allocation failed inside it and
  // it left a cell out: the file must hold every row and cell it was given.
  Result<SheetTally> written = TallyWorkbookSheet(state_->file->path());
  if (!written.ok() || !(*written == state_->given)) return Status::Error(kExportFailed);
  return Status::OK();
}

Status LogWorkbook::CloseWriter() {
  if (!state_ || !state_->open) return Status::Error(kBytesFailed);
  state_->open = false;
  if (!state_->child) {
    state_->writer.ws = nullptr;
    if (workbook_close(state_->writer.wb.release()) != LXW_NO_ERROR) return Status::Error(kBytesFailed);
    return Status::OK();
  }
  char end[4];
  std::memcpy(end, &kEndOfRows, sizeof end);
  state_->unsent.append(end, sizeof end);
  if (!state_->child->Send(state_->unsent, kChildInputLimit).ok()) return Status::Error(kExportFailed);
  state_->unsent.clear();
  Result<int> code = state_->child->Wait(kChildFinishLimit);
  // A child that crashed or ran out of time failed the export.
  if (!code.ok() || *code == kChildExportFailed) return Status::Error(kExportFailed);
  if (*code != kChildDone) return Status::Error(kBytesFailed);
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

}  // namespace service::work_log
