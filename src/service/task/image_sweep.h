#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/db/handle.h"

namespace service::task {

// Image files younger than this are never swept: an upload writes its files
// before the transaction that adds their rows.
inline constexpr std::chrono::hours kOrphanGrace{1};

// What one sweep of the image folder removed.
struct SweepResult {
  int64_t Files = 0;
  uint64_t Bytes = 0;
  int64_t Folders = 0;
};

// Removes the files of the service's own naming ("<digits>.jpeg" in a
// "yyyyMMdd" day folder) that no image row names and that were last written
// before now - kOrphanGrace. Nothing else in the folder is touched.
SweepResult SweepOrphanFiles(db::Handle* h, const std::string& image_path, std::chrono::system_clock::time_point now);

// Removes the empty day folders named before yesterday (local date of `now`),
// so that an upload about to write into today's folder never loses it.
SweepResult RemoveEmptyDayFolders(const std::string& image_path, std::chrono::system_clock::time_point now);

// The date a day folder name "yyyyMMdd" stands for, or none.
std::optional<std::chrono::sys_days> DayFolderDate(std::string_view name);

}  // namespace service::task
