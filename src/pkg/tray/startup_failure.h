#pragma once

#include <string>
#include <string_view>

namespace pkg::tray {

// What a start-up failure text says beyond the fatal line itself.
struct StartupFailureContext {
  std::string working_folder;  // where quellin.json, quellin.ico and logs\ are looked for
  std::string log_file;        // the day's log file, absolute
  std::string port;            // the configured Port
  std::string icon_file;       // the tray icon file as configured ("./quellin.ico")
};

// The text of the on-screen report of the fatal log line `fatal_message`, in
// Chinese: the reason, what to do about it, and where the log file is.
std::string StartupFailureText(std::string_view fatal_message, const StartupFailureContext& context);

// The logger's fatal hook: shows StartupFailureText of `fatal_message` for the
// running process, which listens on `port`, in a dialog that closes by itself
// (Windows; nothing elsewhere).
void ShowStartupFailure(std::string_view fatal_message, const std::string& port);

}  // namespace pkg::tray
