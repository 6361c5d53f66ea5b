#include "tavlib/net/engine/call_stack.h"

// The Windows forms of these two live in windows/compat.
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>

namespace tavlib::net::engine {

// One line per frame: the module that holds it and the offset inside it
// (enough for addr2line against the same build).
std::string CallStack() {
  void* frames[64];
  const int n = backtrace(frames, 64);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    Dl_info info{};
    std::string module = "?";
    auto offset = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (dladdr(frames[i], &info) != 0) {
      if (info.dli_fname) module = info.dli_fname;
      offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    char where[32];
    std::snprintf(where, sizeof where, "+0x%llx", static_cast<unsigned long long>(offset));
    out += "\t" + module + where + "\n";
  }
  return out;
}

}  // namespace tavlib::net::engine
