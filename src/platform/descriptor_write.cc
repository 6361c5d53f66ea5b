/*
 * Calls WriteSome until the data is used up, dropping what each partial write took.
 */
#include "platform/descriptor_write.h"

#include <cerrno>
#include <cstddef>

#include "platform/narrow_file.h"

namespace platform {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const std::ptrdiff_t n = WriteSome(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Trying again after a write that took nothing could loop forever.
    if (n == 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform
