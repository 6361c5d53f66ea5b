#include "platform/tray.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace platform {

namespace {

using base::Status;

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kExitCommand = 1;
constexpr wchar_t kWindowClass[] = L"QuellinTrayOwner";

// The icon being served and its shell record; touched on the main thread only.
const TrayIcon* current = nullptr;
// Broadcast by a newly started Explorer, whose tray has forgotten every icon.
UINT taskbar_created = 0;
NOTIFYICONDATAW shell_icon{};
HMENU menu = nullptr;
HICON image = nullptr;

std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& s) {
  if (s.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The system's text for a failure.
Status ErrorStatus(DWORD err) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::wstring text = n ? std::wstring(buf, n) : L"error " + std::to_wstring(err);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return Status::Error(Utf8(text));
}

// The system's text for the last failure of the calling thread.
Status LastError() { return ErrorStatus(GetLastError()); }

template <size_t N>
void CopyText(wchar_t (&dst)[N], const std::string& text) {
  wcsncpy_s(dst, N, Wide(text).c_str(), _TRUNCATE);
}

BOOL ShowBalloon(const std::string& title, const std::string& text, DWORD flags, HICON picture) {
  NOTIFYICONDATAW data = shell_icon;
  data.uFlags = NIF_INFO;
  CopyText(data.szInfoTitle, title);
  CopyText(data.szInfo, text);
  data.dwInfoFlags = flags;
  data.hBalloonIcon = picture;
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

void ShowMenu(HWND window) {
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close on a click elsewhere.
  SetForegroundWindow(window);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
  PostMessageW(window, WM_NULL, 0, 0);
}

LRESULT CALLBACK OwnerProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (taskbar_created != 0 && msg == taskbar_created) {
    if (Shell_NotifyIconW(NIM_ADD, &shell_icon)) Shell_NotifyIconW(NIM_SETVERSION, &shell_icon);
    return 0;
  }
  switch (msg) {
    case kTrayMessage:
      switch (LOWORD(lp)) {
        case WM_LBUTTONDOWN:
          (void)ShowBalloon(current->click_balloon_title, current->click_balloon_text, NIIF_USER | NIIF_LARGE_ICON,
                            image);
          break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          ShowMenu(window);
          break;
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == kExitCommand) {
        PostQuitMessage(0);
        if (current->on_exit) current->on_exit();
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, msg, wp, lp);
}

}  // namespace

void HoldTerminationSignals() {}

Status RunTray(const TrayIcon& icon) {
  current = &icon;
  HINSTANCE instance = GetModuleHandleW(nullptr);

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = OwnerProc;
  cls.hInstance = instance;
  cls.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&cls)) return LastError();
  // Never shown: it only owns the icon and receives its messages.
  HWND window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!window) return LastError();
  taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

  shell_icon = NOTIFYICONDATAW{};
  shell_icon.cbSize = sizeof shell_icon;
  shell_icon.hWnd = window;
  shell_icon.uID = 1;
  shell_icon.uCallbackMessage = kTrayMessage;

  std::wstring path = Wide(icon.icon_path);
  image = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
  if (!image) {
    // The file's own failure is the one to report ("file not found"), not
    // that of the resource looked up in its place.
    const DWORD file_error = GetLastError();
    image = static_cast<HICON>(LoadImageW(instance, path.c_str(), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    // Named with the file, so that the log says which file is missing.
    if (!image) return Status::Error(icon.icon_path + ": " + ErrorStatus(file_error).message());
  }
  shell_icon.hIcon = image;
  CopyText(shell_icon.szTip, icon.tool_tip);
  shell_icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;

  menu = CreatePopupMenu();
  if (!menu) return LastError();
  if (!icon.exit_item_text.empty() &&
      !AppendMenuW(menu, MF_STRING | MF_ENABLED, kExitCommand, Wide(icon.exit_item_text).c_str()))
    return LastError();

  // Adding sends to the tray and so handles messages sent meanwhile: an
  // Explorer starting just now may have had its TaskbarCreated answered with
  // the icon already, and the add then fails on an icon the tray holds.
  if (!Shell_NotifyIconW(NIM_ADD, &shell_icon)) {
    const DWORD add_error = GetLastError();
    if (!Shell_NotifyIconW(NIM_MODIFY, &shell_icon)) return ErrorStatus(add_error);
  }
  shell_icon.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &shell_icon);
  if (!ShowBalloon(icon.start_balloon_title, icon.start_balloon_text, NIIF_INFO, nullptr)) return LastError();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Shell_NotifyIconW(NIM_DELETE, &shell_icon);
  return Status::OK();
}

}  // namespace platform
