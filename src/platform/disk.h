#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"

namespace platform {

// Size figures of the volume that holds a folder, in bytes.
struct VolumeSize {
  uint64_t total = 0;       // size of the volume
  uint64_t total_free = 0;  // free space in total, whatever share the caller may use
  uint64_t caller_free = 0; // what this process's user may still write (less blocks kept for root, quotas)
};

// Asks the system about the volume of `folder`; the failure carries its text.
// Stateless; safe from any thread.
base::Result<VolumeSize> QueryVolumeSize(const std::string& folder);

}  // namespace platform
