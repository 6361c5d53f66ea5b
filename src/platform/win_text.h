#pragma once

#include <string>
#include <string_view>

// Text at the Windows API boundary (Windows build only): the program keeps
// UTF-8 everywhere and converts at each call.
namespace platform {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// The system's message for a Windows error code, without the trailing line
// break; "error N" when it has none.
std::string WindowsErrorText(unsigned long code);
// WindowsErrorText of the calling thread's last error.
std::string LastWindowsErrorText();

}  // namespace platform
