// Test helper, run under Wine next to the service: asks the service's hidden
// tray window to close ("close", the way the session ends it), chooses its
// exit menu item ("menu"), or plays a restart of Explorer ("explorer": the
// tray forgets the icon, then TaskbarCreated is broadcast) and checks that
// the icon is back. Exit status 0 when the window was found (and, for
// "explorer", the icon is there again), 3 when the icon did not come back,
// 4 when it could not be taken out of the tray.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The service's icon as the shell knows it: its window and number 1.
NOTIFYICONDATAW IconOf(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  return data;
}

// NIM_MODIFY succeeds only for an icon the tray holds.
bool InTray(HWND window) {
  NOTIFYICONDATAW data = IconOf(window);
  data.uFlags = NIF_TIP;
  std::wcscpy(data.szTip, L"check");
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

int RestartExplorer(HWND window) {
  // The window comes before its icon and its start balloon: wait until the
  // service idles in its message loop and the tray holds the icon, so that
  // what is played is a restart and not a race with the start-up's own calls
  // (a balloon shown on an icon just taken away fails its start).
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid)) {
    WaitForInputIdle(process, 10000);
    CloseHandle(process);
  }
  for (int i = 0; i < 200 && !InTray(window); ++i) Sleep(50);
  // The start balloon follows the icon within a few calls.
  Sleep(300);
  NOTIFYICONDATAW data = IconOf(window);
  if (!Shell_NotifyIconW(NIM_DELETE, &data)) return 4;
  if (InTray(window)) return 4;
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  return InTray(window) ? 0 : 3;
}

// The longest static text of `dialog`: a message box's message.
std::wstring DialogText(HWND dialog) {
  std::wstring text;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM out) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(child, cls, 16);
        if (_wcsicmp(cls, L"Static") != 0) return TRUE;
        std::wstring t(static_cast<size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
        t.resize(static_cast<size_t>(GetWindowTextW(child, t.data(), static_cast<int>(t.size()))));
        auto* best = reinterpret_cast<std::wstring*>(out);
        if (t.size() > best->size()) *best = t;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

int CloseFailureDialog(const wchar_t* file) {
  for (;;) {
    HWND dialog = FindWindowW(L"#32770", L"\u9752\u5c9a\u670d\u52a1\u65e0\u6cd5\u542f\u52a8");  // 青岚服务无法启动
    if (dialog) {
      const std::wstring text = DialogText(dialog);
      std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                               nullptr, 0, nullptr, nullptr)),
                       '\0');
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                          static_cast<int>(utf8.size()), nullptr, nullptr);
      if (FILE* f = _wfopen(file, L"wb")) {
        std::fwrite(utf8.data(), 1, utf8.size(), f);
        std::fclose(f);
      }
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    Sleep(50);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* action = argc > 1 ? argv[1] : L"close";
  if (std::wcscmp(action, L"dialog") == 0 && argc > 2) return CloseFailureDialog(argv[2]);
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
