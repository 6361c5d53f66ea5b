#include "platform/descriptor_write.h"

#include <io.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>

namespace platform {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const unsigned chunk = data.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(data.size());
    int n = ::_write(fd, data.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The C runtime's descriptors write through stdio here: one fwrite per line,
// and stdio's stream lock keeps concurrent lines whole.
void WriteStdoutLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
