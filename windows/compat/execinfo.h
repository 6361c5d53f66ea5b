// Windows build: the frames of the calling thread, walked with the unwind
// data that every x64 function carries.
#pragma once

#include "windows_api.h"

// The walk goes on past the thread's first frame (in ntdll) into whatever the
// stack holds below it: null or stray addresses in no module, and behind
// them old return addresses that look real. The frames end at the first
// address that lies in no loaded module.
static inline int backtrace(void** frames, int size) {
  if (size <= 0) return 0;
  // Older systems refuse more than 62 frames in one call.
  const DWORD want = static_cast<DWORD>(size < 62 ? size : 62);
  const int n = static_cast<int>(RtlCaptureStackBackTrace(0, want, frames, nullptr));
  for (int i = 0; i < n; ++i) {
    HMODULE module = nullptr;
    if (frames[i] == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(frames[i]), &module)) {
      return i;
    }
  }
  return n;
}
