// Windows build: the module (program or DLL) that holds an address, and its
// base, so that a frame reads as file plus offset. There is no symbol table
// to consult: the function name stays unknown.
#pragma once

#include "windows_api.h"

typedef struct {
  const char* dli_fname;
  void* dli_fbase;
  const char* dli_sname;
  void* dli_saddr;
} Dl_info;

// `dli_fname` points to storage of the calling thread, valid until its next call.
static inline int dladdr(const void* addr, Dl_info* info) {
  // A null address would name the program itself.
  if (addr == nullptr) return 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(addr), &module)) {
    return 0;
  }
  static thread_local char name[MAX_PATH * 3];
  wchar_t wide[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, wide, MAX_PATH);
  name[0] = '\0';
  if (n > 0 && n < MAX_PATH) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), name, sizeof name - 1, nullptr, nullptr);
    name[bytes > 0 ? bytes : 0] = '\0';
  }
  info->dli_fname = name[0] != '\0' ? name : nullptr;
  info->dli_fbase = module;  // a module's handle is its load address
  info->dli_sname = nullptr;
  info->dli_saddr = nullptr;
  return 1;
}
