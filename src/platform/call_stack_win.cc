#include "platform/call_stack.h"

#include <windows.h>

#include "platform/win_text.h"

namespace platform {

namespace {

// Older systems refuse more than 62 frames in one capture.
constexpr DWORD kMaxFrames = 62;

// The module (program or DLL) that holds `address`, or null when none does.
HMODULE ModuleAt(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

// The module's file as UTF-8 text; "?" when it cannot be read.
std::string ModuleFile(HMODULE module) {
  wchar_t wide[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, wide, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "?";
  std::string name = WideToUtf8(std::wstring_view(wide, n));
  return name.empty() ? "?" : name;
}

}  // namespace

// The frames are walked with the unwind data that every x64 function carries.
// There is no symbol table to consult: the function name stays unknown, and a
// frame reads as module plus offset. The walk goes on past the thread's first
// frame (in ntdll) into whatever the stack holds below it: null or stray
// addresses in no module, and behind them old return addresses that look
// real. The frames end at the first address that lies in no loaded module.
std::vector<StackFrame> StackFrames(int skip) {
  void* frames[kMaxFrames];
  const int n = static_cast<int>(RtlCaptureStackBackTrace(0, kMaxFrames, frames, nullptr));
  std::vector<StackFrame> out;
  // Frame 0 is this function.
  for (int i = 0; i < n; ++i) {
    HMODULE module = frames[i] == nullptr ? nullptr : ModuleAt(frames[i]);
    if (module == nullptr) break;
    if (i < skip + 1) continue;
    StackFrame frame;
    frame.module = ModuleFile(module);
    // A module's handle is its load address.
    frame.offset = reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(module);
    out.push_back(std::move(frame));
  }
  return out;
}

}  // namespace platform
