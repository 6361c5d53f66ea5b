/*
 * Queries GetDiskFreeSpaceExW with the folder's UTF-16 path and copies its byte counts over.
 */
#include "platform/disk.h"

#include <windows.h>

#include "platform/win_text.h"

namespace platform {

base::Result<VolumeSize> QueryVolumeSize(const std::string& folder) {
  ULARGE_INTEGER caller_free{}, total{}, total_free{};
  std::wstring path = Utf8ToWide(folder);
  // The order of the outputs is fixed: the caller's free bytes, the total, then all free bytes,
  // unlike the struct's.
  if (!GetDiskFreeSpaceExW(path.c_str(), &caller_free, &total, &total_free))
    return base::Status::Error("GetDiskFreeSpaceEx " + folder + ": " +
                                                LastWindowsErrorText());
  VolumeSize size;
  size.total = total.QuadPart;
  size.total_free = total_free.QuadPart;
  size.caller_free = caller_free.QuadPart;
  return size;
}

}  // namespace platform
