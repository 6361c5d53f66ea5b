#pragma once

#include <chrono>
#include <string>

namespace platform {

// The window title of the start-up failure dialog, by which a helper finds it.
inline constexpr const char* kFailureDialogTitle = "青岚服务无法启动";

// Longest a failure dialog stays on screen: a start at logon with nobody at
// the screen must not hang on it.
inline constexpr std::chrono::seconds kFailureDialogTimeout{60};

// Shows `text` to whoever sits at the screen in a message box titled
// kFailureDialogTitle, and returns when it is closed or after
// kFailureDialogTimeout. Where the service has no desktop of its own (POSIX)
// it shows nothing and returns at once.
void ShowFailureDialog(const std::string& text);

}  // namespace platform
