#pragma once

#include "base/status.h"

namespace platform {

// Raises this process's limit of open descriptors (the soft limit) as far as
// the system allows it (the hard limit), so that many idle connections cannot
// use up what accepting, the database and image files need. Call once at
// start-up; a system without such a limit does nothing.
base::Status RaiseOpenFileLimit();

}  // namespace platform
