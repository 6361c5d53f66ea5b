/*
 * Captures raw return addresses with backtrace and lets dladdr turn each into a function name, a
 * module path and an offset inside that module, demangling C++ names on the way.
 */
#include "platform/call_stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace platform {

std::vector<StackFrame> StackFrames(int skip) {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::vector<StackFrame> out;
  // Frame 0 is this function.
  for (int i = skip + 1; i < n; ++i) {
    StackFrame frame;
    Dl_info info{};
    // The absolute address stands unless dladdr finds a load base to subtract: 0x7f0000001234 in a
    // module loaded at 0x7f0000000000 ends as 0x1234.
    frame.offset = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (::dladdr(frames[i], &info) != 0) {
      if (info.dli_fname) frame.module = info.dli_fname;
      if (info.dli_fbase) frame.offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
      if (info.dli_sname) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> demangled(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
        frame.function = (status == 0 && demangled) ? demangled.get() : info.dli_sname;
      }
    }
    out.push_back(std::move(frame));
  }
  return out;
}

}  // namespace platform
