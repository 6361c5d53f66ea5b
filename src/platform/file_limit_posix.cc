#include "platform/file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

tavlib::common::utils::Status RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return tavlib::common::utils::Status::Error(std::string("getrlimit: ") + std::strerror(errno));
  }
  if (limit.rlim_cur == limit.rlim_max) return tavlib::common::utils::Status::OK();
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return tavlib::common::utils::Status::Error(std::string("setrlimit: ") + std::strerror(errno));
  }
  return tavlib::common::utils::Status::OK();
}

}  // namespace platform
