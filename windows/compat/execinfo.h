// Windows build: the frames of the calling thread, walked with the unwind
// data that every x64 function carries.
#pragma once

#include "windows_api.h"

static inline int backtrace(void** frames, int size) {
  if (size <= 0) return 0;
  // Older systems refuse more than 62 frames in one call.
  const DWORD want = static_cast<DWORD>(size < 62 ? size : 62);
  return static_cast<int>(RtlCaptureStackBackTrace(0, want, frames, nullptr));
}
