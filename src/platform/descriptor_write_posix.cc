#include "platform/descriptor_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Straight to the descriptor: a whole line at a time without the stream lock
// that every request thread would queue on.
void WriteStdoutLine(std::string_view line) { (void)WriteAll(STDOUT_FILENO, line); }

}  // namespace platform
