/*
 * Reads the folder as UTF-16, growing the buffer once if needed, and converts it to UTF-8.
 */
#include "platform/current_folder.h"

#include <windows.h>

#include "platform/win_text.h"

namespace platform {

std::string CurrentFolder() {
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  if (n > buf.size()) {
    buf.resize(n);  // n counts the terminating null here
    n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  }
  // Also catches a switch to a longer folder between the two calls.
  if (n == 0 || n >= buf.size()) return ".";
  buf.resize(n);
  return WideToUtf8(buf);
}

}  // namespace platform
