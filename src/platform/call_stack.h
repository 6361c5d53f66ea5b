#pragma once

#include <string>

namespace platform {

// The calling thread's stack, one frame a line ("" where the platform cannot tell).
std::string CallStack();

}  // namespace platform
