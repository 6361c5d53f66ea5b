#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One frame of a stack: the function ("?" where there is no symbol for it), the
// module that holds it ("?" likewise) and the offset inside that module
// (enough for addr2line against the same build).
struct StackFrame {
  std::string function = "?";
  std::string module = "?";
  std::uintptr_t offset = 0;
};

// The calling thread's frames, innermost first, leaving out this function's
// own frame and `skip` more; never inlined, so that `skip` counts real frames.
[[gnu::noinline]] std::vector<StackFrame> StackFrames(int skip);

// The calling thread's stack, one frame a line ("" where the platform cannot tell).
std::string CallStack();

}  // namespace platform
