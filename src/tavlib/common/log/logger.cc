/*
 * Builds log lines and writes them to one descriptor, which InitLogger picks at start-up: standard
 * output in debug mode, otherwise a dated file opened for append. Info and Error pass through
 * Write, which composes the line first and takes the mutex only for the output. Fatal composes its
 * own line, keeps the mutex and ends the process. The file name is worked out during start-up
 * only, so a process that runs past midnight goes on writing to the file it opened.
 */
#include "tavlib/common/log/logger.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/call_stack.h"
#include "platform/current_folder.h"
#include "platform/descriptor_write.h"
#include "platform/local_time.h"
#include "platform/narrow_file.h"
#include "tavlib/common/utils/datetime.h"
#include "platform/errno_text.h"

namespace tavlib::common::log {

TavLogger Logger;

namespace {

using platform::WriteAll;
using platform::ErrnoText;


struct LocalNow {
  std::chrono::system_clock::time_point t;
  std::tm tm{};
  long gmtoff = 0;  // seconds east of UTC
};

// The instant, the calendar fields and the offset come from one clock reading, so they agree with
// each other.
LocalNow Now() {
  LocalNow n;
  n.t = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(n.t);
  (void)platform::LocalCalendar(secs, &n.tm);
  n.gmtoff = platform::LocalOffsetAt(secs);
  return n;
}

// A result that does not fit the 64 bytes makes std::strftime return 0, which gives an empty
// string here.
std::string Strftime(const std::tm& tm, const char* format) {
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// Start-up complaints before the logger exists: "2024/01/15 10:20:30 text".
[[noreturn]] void DieWithDatedLine(const std::string& text, int status) {
  std::string line = Strftime(Now().tm, "%Y/%m/%d %H:%M:%S ") + text + "\n";
  (void)WriteAll(2, line);
  std::_Exit(status);
}

// mkdir -p of `path`; the failure names the folder that could not be made,
// as `shown_base` followed by its path. The folder is made by the relative
// `path` and only named through `shown_base`: on Windows the narrow calls take
// the path in the ANSI code page, which an ASCII relative path survives and a
// working folder in another script may not.
bool MakeDirs(const std::string& path, const std::string& shown_base, std::string* failure) {
  bool is_folder = false;
  if (platform::QueryPath(path, &is_folder)) {
    if (is_folder) return true;
    *failure = "mkdir " + shown_base + path + ": " + ErrnoText(ENOTDIR);
    return false;
  }
  // Finds where the last folder name starts, ignoring trailing slashes: for "logs/a/" i is 6 and j
  // is 5, so the parent made first is "logs". With j at 0 or 1 there is no parent to make, or only
  // the root.
  size_t i = path.size();
  while (i > 0 && path[i - 1] == '/') --i;
  size_t j = i;
  while (j > 0 && path[j - 1] != '/') --j;
  if (j > 1 && !MakeDirs(path.substr(0, j - 1), shown_base, failure)) return false;
  if (platform::MakeFolderLevel(path)) return true;
  // Saved at once, since the folder check below may overwrite errno.
  int err = errno;
  // Another process may have made the folder since the query above; that counts as success.
  if (platform::IsFolderItself(path)) return true;
  *failure = "mkdir " + shown_base + path + ": " + ErrnoText(err);
  return false;
}

}  // namespace

std::string FormatLogTime(std::chrono::system_clock::time_point t, int offset_seconds) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  int64_t millis = ms % 1000;
  int64_t secs = ms / 1000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 ms gives
  // 0 s and -1 ms, corrected here to -1 s and 999 ms.
  if (millis < 0) {
    millis += 1000;
    secs -= 1;
  }
  // Shifting the seconds first lets the UTC calendar yield the wall time at the given offset,
  // whatever zone the process runs in.
  std::time_t shifted = static_cast<std::time_t>(secs + offset_seconds);
  std::tm tm{};
  (void)platform::UtcCalendar(shifted, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  std::string out = buf;
  if (offset_seconds == 0) return out + "Z";
  // Works on the absolute value so that the sign is printed once: 19800 gives 330 minutes and
  // "+0530", -12600 gives "-0330". Odd seconds are dropped.
  int abs_minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  std::snprintf(buf, sizeof buf, "%c%02d%02d", offset_seconds < 0 ? '-' : '+', abs_minutes / 60, abs_minutes % 60);
  return out + buf;
}

std::string FormatCaller(std::string_view file, unsigned line) {
  size_t last = file.rfind('/');
  // "/src/log/logger.cc" becomes "log/logger.cc"; a path with fewer than two slashes is kept
  // whole. The check for last > 0 keeps last - 1 from wrapping round.
  if (last != std::string_view::npos && last > 0) {
    size_t before = file.rfind('/', last - 1);
    if (before != std::string_view::npos) file.remove_prefix(before + 1);
  }
  return std::string(file) + ":" + std::to_string(line);
}

[[gnu::noinline]] void TavLogger::Info(std::string_view msg, std::source_location loc) { Write("info", msg, loc, false); }

// Must stay a frame of its own: Write skips two stack frames, itself and this one.
[[gnu::noinline]] void TavLogger::Error(std::string_view msg, std::source_location loc) {
  Write("error", msg, loc, true);
}

[[gnu::noinline]] void TavLogger::Fatal(std::string_view msg, std::source_location loc) {
  LocalNow now = Now();
  std::string line = FormatLogTime(now.t, static_cast<int>(now.gmtoff)) + "\tfatal\t" +
                     FormatCaller(loc.file_name(), loc.line()) + "\t" + std::string(msg) + "\n";
  line += platform::CallStack(1);  // Fatal
  line += '\n';
  // Held until the process ends, so nothing is written after the fatal line.
  mu_.lock();
  if (!WriteAll(fd_, line)) {
    std::string report = FormatLogTime(std::chrono::system_clock::now(), Now().gmtoff) +
                         " write error: " + ErrnoText(errno) + "\n";
    (void)WriteAll(fd_, report);
  }
  (void)platform::SyncDescriptor(fd_);
  // std::_Exit need not flush stdio buffers, so output pending in other streams is pushed out
  // here.
  std::fflush(nullptr);
  // The hook runs with mu_ still held, so it must not log through this logger.
  if (fatal_hook_) fatal_hook_(msg);
  std::_Exit(1);
}

[[gnu::noinline]] void TavLogger::Write(std::string_view level, std::string_view msg, const std::source_location& loc,
                      bool with_stack) {
  // The time is taken before the lock, so lines from different threads can land slightly out of
  // time order.
  LocalNow now = Now();
  std::string line = FormatLogTime(now.t, static_cast<int>(now.gmtoff));
  line += '\t';
  line += level;
  line += '\t';
  line += FormatCaller(loc.file_name(), loc.line());
  line += '\t';
  line += msg;
  if (with_stack) {
    line += '\n';
    line += platform::CallStack(2);  // Write, Error
  }
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  if (!WriteAll(fd_, line)) {
    std::string report = FormatLogTime(std::chrono::system_clock::now(), Now().gmtoff) +
                         " write error: " + ErrnoText(errno) + "\n";
    (void)WriteAll(fd_, report);
  }
}

std::string GetLogFileFullPath() {
  return std::string(kLogSavePath) + kLogSaveName + Strftime(Now().tm, kTimeFormat) + "." + kLogFileExt;
}

void InitLogger(bool is_debug) {
  std::string path = GetLogFileFullPath();
  bool is_folder = false;
  if (!platform::QueryPath(path, &is_folder)) {
    int err = errno;
    // ENOENT means that the day's file or its folder is absent; MakeDirs returns at once if the
    // folder is there. Errors other than this and the permission ones are left to show up when the
    // file is opened.
    if (err == ENOENT) {
      std::string failure;
      if (!MakeDirs(kLogSavePath, platform::CurrentFolder() + "/", &failure)) {
        failure += "\n";
        (void)WriteAll(2, failure);
        std::_Exit(2);
      }
    } else if (err == EACCES || err == EPERM) {
      DieWithDatedLine("Permission :stat " + path + ": " + ErrnoText(err), 1);
    }
  }
  // Asked again, so the name follows the date if midnight passed during the set-up. Debug mode
  // leaves only after the folder step, so it needs that step to succeed too.
  path = GetLogFileFullPath();
  if (is_debug) {
    Logger.SetOutput(1);
    return;
  }
  int fd = platform::OpenForAppend(path);
  if (fd < 0) DieWithDatedLine("init logger error: open " + path + ": " + ErrnoText(errno), 1);
  // Kept open for the life of the process.
  Logger.SetOutput(fd);
}

}  // namespace tavlib::common::log
