#include "platform/descriptor_write.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>

namespace platform {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // The Windows C runtime takes at most an int's worth per call.
    const std::size_t chunk = data.size() > INT_MAX ? INT_MAX : data.size();
    auto n = ::write(fd, data.data(), static_cast<unsigned>(chunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform
