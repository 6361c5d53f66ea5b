#include "platform/call_stack.h"

#include <cstdio>

namespace platform {

std::string CallStack(int skip) {
  std::string out;
  // StackFrames leaves out its own frame; `skip + 1` counts this one too.
  for (const StackFrame& f : StackFrames(skip + 1)) {
    char where[64];
    std::snprintf(where, sizeof where, "+0x%zx", static_cast<size_t>(f.offset));
    if (!out.empty()) out += '\n';
    out += f.function;
    out += "\n\t";
    out += f.module;
    out += where;
  }
  return out;
}

}  // namespace platform
