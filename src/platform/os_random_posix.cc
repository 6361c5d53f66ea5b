/*
 * Calls getrandom until the buffer is full, since one call may give fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "platform/os_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

base::Status OSRandomBytes(void* buf, size_t len) {
  auto* out = static_cast<unsigned char*>(buf);
  size_t got = 0;
  while (got < len) {
    ssize_t n = getrandom(out + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Status::Error(std::string("getrandom: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  return base::Status::OK();
}

}  // namespace platform
