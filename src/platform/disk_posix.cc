/*
 * Fills the volume's sizes from statvfs, turning its block counts into bytes.
 */
#include "platform/disk.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace platform {

base::Result<VolumeSize> QueryVolumeSize(const std::string& folder) {
  struct statvfs st {};
  if (statvfs(folder.c_str(), &st) != 0)
    return base::Status::Error("statvfs " + folder + ": " + std::strerror(errno));
  VolumeSize size;
  // The counts are in units of f_frsize; widening before the multiplication keeps a 32-bit count
  // from overflowing.
  size.total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  size.total_free = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
  size.caller_free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return size;
}

}  // namespace platform
