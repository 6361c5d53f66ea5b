/*
 * Lifts the soft RLIMIT_NOFILE to the hard limit, which needs no privilege, and reports a failing
 * call with its errno text.
 */
#include "platform/file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

base::Status RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return base::Status::Error(std::string("getrlimit: ") + std::strerror(errno));
  }
  if (limit.rlim_cur == limit.rlim_max) return base::Status::OK();
  // rlim_max goes back as read, since an unprivileged process could not raise it again.
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return base::Status::Error(std::string("setrlimit: ") + std::strerror(errno));
  }
  return base::Status::OK();
}

}  // namespace platform
