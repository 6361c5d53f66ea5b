#include "platform/file_limit.h"

namespace platform {

// Sockets and files are handles without a per-process soft limit here.
base::Status RaiseOpenFileLimit() { return base::Status::OK(); }

}  // namespace platform
