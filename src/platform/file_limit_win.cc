#include "platform/file_limit.h"

namespace platform {

// Sockets and files are handles without a per-process soft limit here.
tavlib::common::utils::Status RaiseOpenFileLimit() { return tavlib::common::utils::Status::OK(); }

}  // namespace platform
