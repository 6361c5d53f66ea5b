#pragma once

#include <cstdint>
#include <string>

namespace service::host {

// Size and use of the volume that holds a folder, in bytes; all zero when the
// volume cannot be queried.
struct DiskStatus {
  uint64_t All = 0;
  uint64_t Used = 0;  // All minus Free
  uint64_t Free = 0;  // free space in total, whatever share this user may use
  uint64_t Available = 0;  // the share of Free this process's user may write
};

// Measures the volume of `path`. Keeps no state; safe from any thread.
DiskStatus DiskUsage(const std::string& path);

}  // namespace service::host
