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
// The one capture of a stack: each system's form is in call_stack_<os>.cc.
[[gnu::noinline]] std::vector<StackFrame> StackFrames(int skip);

// The calling thread's stack as text, leaving out this function's own frame
// and `skip` more: per frame the function, then a tab-indented line with the
// module and the offset inside it; frames apart by a line feed, none after
// the last ("" where the platform cannot tell).
[[gnu::noinline]] std::string CallStack(int skip = 0);

}  // namespace platform
