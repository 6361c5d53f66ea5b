#include "tavlib/common/utils/load_json_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tavlib/common/utils/errno_text.h"

namespace tavlib::common::utils {

namespace {

// Closes the descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

Status LoadJsonConfig(const std::string& path, const JsonFields& fields) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Error("open " + path + ": " + ErrnoText(errno));
  FdCloser closer{fd};
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error("read " + path + ": " + ErrnoText(errno));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  auto value = ParseFirstJsonValue(content);
  if (!value.ok()) return value.status();
  return fields.Decode(*value);
}

}  // namespace tavlib::common::utils
