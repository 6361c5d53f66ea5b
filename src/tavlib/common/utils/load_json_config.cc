#include "tavlib/common/utils/load_json_config.h"

#include <cerrno>
#include <cstring>

#include "platform/errno_text.h"
#include "platform/narrow_file.h"

namespace tavlib::common::utils {

using platform::ErrnoText;

namespace {

// Closes the descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() { platform::CloseDescriptor(fd); }
};

// Spare bytes after the content, so that the decoder reads it in place.
constexpr size_t kDecodeSlack = 64;

struct TextPosition {
  size_t line;
  size_t column;
};

// Line and column of byte `offset`: lines end at a line feed, and a column is
// one character, counted by the bytes that begin one (not UTF-8 continuation
// bytes).
TextPosition PositionOf(std::string_view text, size_t offset) {
  TextPosition pos{1, 1};
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++pos.line;
      pos.column = 1;
    } else if ((c & 0xC0) != 0x80 && c != '\r') {
      ++pos.column;
    }
  }
  return pos;
}

}  // namespace

Result<std::string> ReadConfigFile(const std::string& path) {
  int fd = platform::OpenForReading(path);
  if (fd < 0) return Status::Error("open " + path + ": " + ErrnoText(errno));
  FdCloser closer{fd};
  std::string content;
  char buf[8192];
  for (;;) {
    std::ptrdiff_t n = platform::ReadSome(fd, buf, sizeof buf);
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

Status ExplainConfigFailure(Status decoded, std::string_view text) {
  if (decoded.ok()) return decoded;
  std::string message = decoded.message();
  constexpr std::string_view kAt = " at byte offset ";
  if (size_t at = message.rfind(kAt); at != std::string::npos) {
    size_t offset = 0;
    size_t i = at + kAt.size();
    for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) offset = offset * 10 + (message[i] - '0');
    if (i > at + kAt.size() && offset <= text.size()) {
      const TextPosition pos = PositionOf(text, offset);
      message.insert(i, " (line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column) + ")");
    }
  }
  if (message.rfind(kNotUtf8, 0) == 0)
    message += "; the file is in another encoding (a legacy code page such as GBK): save the file as UTF-8";
  return Status::Error(message);
}

}  // namespace tavlib::common::utils
