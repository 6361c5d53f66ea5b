#include "platform/os_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

tavlib::common::utils::Status OSRandomBytes(void* buf, size_t len) {
  auto* out = static_cast<unsigned char*>(buf);
  size_t got = 0;
  while (got < len) {
    ssize_t n = getrandom(out + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tavlib::common::utils::Status::Error(std::string("getrandom: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  return tavlib::common::utils::Status::OK();
}

}  // namespace platform
