#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace tavlib::common::log {

inline constexpr const char* kLogSavePath = "logs/";
inline constexpr const char* kLogSaveName = "log";
inline constexpr const char* kTimeFormat = "%Y%m%d";
inline constexpr const char* kLogFileExt = "log";

// The process-wide levelled logger. Each line is
//   time \t level \t folder/file:line \t message
// with the call stack after error and fatal lines, written whole under one
// lock and unbuffered. Thread-safe.
class TavLogger {
 public:
  void Info(std::string_view msg, std::source_location loc = std::source_location::current());
  void Error(std::string_view msg, std::source_location loc = std::source_location::current());
  // Writes the line and the call stack, flushes and ends the process with status 1.
  [[noreturn]] void Fatal(std::string_view msg, std::source_location loc = std::source_location::current());

  // Set up by InitLogger: fd 1 in debug mode, else the day's log file. Write
  // failures are reported to the same descriptor.
  void SetOutput(int fd) { fd_ = fd; }
  int Output() const { return fd_; }
  // Runs after a fatal line has reached the output, before the process ends
  // (to show the failure on screen). Set once at start-up, before threads.
  void SetFatalHook(std::function<void(std::string_view msg)> hook) { fatal_hook_ = std::move(hook); }

 private:
  void Write(std::string_view level, std::string_view msg, const std::source_location& loc, bool with_stack);
  std::mutex mu_;
  int fd_ = 1;  // set once before threads start; writes are serialised by mu_
  std::function<void(std::string_view)> fatal_hook_;  // set before threads start
};

extern TavLogger Logger;

// Sets up Logger; ends the process on failure (status 1 or 2).
void InitLogger(bool is_debug);
// logs/log<yyyyMMdd of now, local>.log
std::string GetLogFileFullPath();

// The time field of a line: 2024-01-15T10:20:30.123+0800, or ...Z at offset zero.
std::string FormatLogTime(std::chrono::system_clock::time_point t, int offset_seconds);
// The caller field: the last folder and the file name of `file`, then ":" and the line.
std::string FormatCaller(std::string_view file, unsigned line);

}  // namespace tavlib::common::log
