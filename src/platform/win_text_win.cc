/*
 * Converts between UTF-8 and UTF-16 and turns Windows error codes into text. Both conversions call
 * the API twice, first to measure and then to fill a string of exactly that size, and return an
 * empty string when measuring fails.
 */
#include "platform/win_text.h"

#include <windows.h>

namespace platform {

std::wstring Utf8ToWide(std::string_view text) {
  // The API rejects a zero length, so empty text is answered here.
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  // Counts bytes, not characters: one unit such as U+4E2D gives n = 3. No terminator is counted
  // because the length is passed explicitly.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string WindowsErrorText(unsigned long code) {
  wchar_t* buf = nullptr;
  // Inserts such as %1 stay as written, since no arguments are passed for them. The system
  // allocates buf, hence the LocalFree below.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  // Full stops and spaces go too, so "Access is denied.\r\n" becomes "Access is denied" and fits
  // inside a longer message.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return WideToUtf8(text);
}

// Call this before any other API call, such as CloseHandle, which may overwrite the thread's last
// error.
std::string LastWindowsErrorText() { return WindowsErrorText(GetLastError()); }

}  // namespace platform
