// Test helper, run under Wine next to the service: asks the service's hidden
// tray window to close ("close", the way the session ends it), chooses its
// exit menu item ("menu"), or plays a restart of Explorer ("explorer": the
// tray forgets the icon, then TaskbarCreated is broadcast) and checks that
// the icon is back. Exit status 0 when the window was found (and, for
// "explorer", the icon is there again), 3 when the icon did not come back.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

// The service's icon as the shell knows it: its window and number 1.
NOTIFYICONDATAW IconOf(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  return data;
}

int RestartExplorer(HWND window) {
  NOTIFYICONDATAW data = IconOf(window);
  Shell_NotifyIconW(NIM_DELETE, &data);
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  // NIM_MODIFY succeeds only for an icon the tray holds.
  data.uFlags = NIF_TIP;
  std::wcscpy(data.szTip, L"check");
  return Shell_NotifyIconW(NIM_MODIFY, &data) ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* action = argc > 1 ? argv[1] : L"close";
  // The service may still be starting: look for its window for a while.
  for (int i = 0; i < 200; ++i) {
    HWND window = FindWindowW(L"QuellinTrayOwner", nullptr);
    if (window) {
      if (std::wcscmp(action, L"explorer") == 0) return RestartExplorer(window);
      const bool menu = std::wcscmp(action, L"menu") == 0;
      BOOL ok = menu ? PostMessageW(window, WM_COMMAND, MAKEWPARAM(1, 0), 0) : PostMessageW(window, WM_CLOSE, 0, 0);
      return ok ? 0 : 1;
    }
    Sleep(50);
  }
  return 2;
}
