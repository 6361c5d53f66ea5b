#pragma once

#include <string>

namespace tavlib::net::engine {

// The calling thread's stack, one frame a line ("" where the platform cannot tell).
std::string CallStack();

}  // namespace tavlib::net::engine
