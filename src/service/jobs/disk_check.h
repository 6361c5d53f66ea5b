#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/host/disk_usage.h"

namespace service::jobs {

// Below this many free bytes (2 MiB) the disk watch warns.
inline constexpr uint64_t kDiskFreeWarnBytes = 2097152;

// The warning for a volume with these figures, or nothing when enough is free.
std::optional<std::string> DiskWarning(const host::DiskStatus& status);

// The hourly disk watch: logs the warning at info level when the volume of
// `image_path` is nearly full; does nothing when it is empty.
void CheckDiskSize(const std::string& image_path);

}  // namespace service::jobs
