// Test helper, run under Wine next to the service: asks the service's hidden
// tray window to close ("close", the way the session ends it) or chooses its
// exit menu item ("menu"). Exit status 0 when the window was found.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  bool menu = argc > 1 && std::wcscmp(argv[1], L"menu") == 0;
  // The service may still be starting: look for its window for a while.
  for (int i = 0; i < 200; ++i) {
    HWND window = FindWindowW(L"QuellinTrayOwner", nullptr);
    if (window) {
      BOOL ok = menu ? PostMessageW(window, WM_COMMAND, MAKEWPARAM(1, 0), 0) : PostMessageW(window, WM_CLOSE, 0, 0);
      return ok ? 0 : 1;
    }
    Sleep(50);
  }
  return 2;
}
