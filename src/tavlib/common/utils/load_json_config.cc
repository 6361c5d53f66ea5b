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

// Spare bytes after the content, so that the decoder reads it in place.
constexpr size_t kDecodeSlack = 64;

}  // namespace

Result<std::string> ReadConfigFile(const std::string& path) {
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
  content.reserve(content.size() + kDecodeSlack);
  return content;
}

Status ExplainConfigFailure(Status decoded) {
  if (decoded.ok() || decoded.message().rfind(kNotUtf8, 0) != 0) return decoded;
  return Status::Error(decoded.message() + "; the file is in another encoding (a legacy code page such as GBK): "
                       "save the file as UTF-8");
}

}  // namespace tavlib::common::utils
