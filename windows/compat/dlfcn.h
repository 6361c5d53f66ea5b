// Windows build: no dynamic symbol table to consult; lookups find nothing.
#pragma once

typedef struct {
  const char* dli_fname;
  void* dli_fbase;
  const char* dli_sname;
  void* dli_saddr;
} Dl_info;

static inline int dladdr(const void* /*addr*/, Dl_info* /*info*/) { return 0; }
