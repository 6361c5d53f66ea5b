#include "platform/failure_dialog.h"

#include <windows.h>

#include "platform/win_text.h"

namespace platform {

namespace {

// Closes the message boxes of the timer's thread: the box runs its own
// modal loop, which hands the thread's timer messages to this procedure.
void CALLBACK CloseDialogs(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM) -> BOOL {
        wchar_t cls[16] = {};
        if (GetClassNameW(window, cls, 16) > 0 && lstrcmpW(cls, L"#32770") == 0)
          PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
      },
      0);
}

}  // namespace

void ShowFailureDialog(const std::string& text) {
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(kFailureDialogTimeout.count() * 1000), CloseDialogs);
  MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(kFailureDialogTitle).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  if (timer != 0) KillTimer(nullptr, timer);
}

}  // namespace platform
