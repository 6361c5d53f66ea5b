#pragma once

// The status values are the lowest layer of all (base/), below the platform
// layer that returns them; the shared library's code names them as its own.
#include "base/status.h"

namespace tavlib::common::utils {

using base::Result;
using base::Status;

}  // namespace tavlib::common::utils
