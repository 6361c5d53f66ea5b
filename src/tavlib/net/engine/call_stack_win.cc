#include "tavlib/net/engine/call_stack.h"

namespace tavlib::net::engine {

std::string CallStack() { return ""; }

}  // namespace tavlib::net::engine
