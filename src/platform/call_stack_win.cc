#include "platform/call_stack.h"

// The Windows forms of these two live in windows/compat.
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>

namespace platform {

// One line per frame: the module that holds it and the offset inside it
// (enough for addr2line against the same build).
std::string CallStack() {
  void* frames[64];
  const int n = backtrace(frames, 64);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    // An empty slot is no frame, and a null address would be taken for the
    // program's own module, giving an offset below its start.
    if (frames[i] == nullptr) continue;
    Dl_info info{};
    std::string module = "?";
    auto offset = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (dladdr(frames[i], &info) != 0) {
      const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
      if (offset < base) continue;  // not inside the module named: no real frame
      if (info.dli_fname) module = info.dli_fname;
      offset -= base;
    }
    char where[32];
    std::snprintf(where, sizeof where, "+0x%llx", static_cast<unsigned long long>(offset));
    out += "\t" + module + where + "\n";
  }
  return out;
}

}  // namespace platform
