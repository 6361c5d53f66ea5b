/*
 * Opens a regular file, notes its size once and reads pieces of it by offset through a Beast file.
 * Open and Adopt both hand the descriptor to an Impl, which closes it when the OpenFile goes.
 * ReadAt remembers where the last read ended, and that shared position is why two readers may not
 * use one object at once.
 */
#include "platform/open_file.h"

#include <boost/beast/core/file.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

using base::Result;
using base::Status;

struct OpenFile::Impl {
  boost::beast::file file;
  std::uint64_t position = 0;
};

OpenFile::OpenFile(std::unique_ptr<Impl> impl, std::uint64_t size) : impl_(std::move(impl)), size_(size) {}

OpenFile::~OpenFile() = default;

Result<std::shared_ptr<OpenFile>> OpenFile::Open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  boost::beast::error_code ec;
  // Without blocking: opening a FIFO for reading would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Status::Error("open " + path + ": " + std::strerror(errno));
  struct stat st {};
  // Tests the open descriptor, not the path, so the file checked is the very one that will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::Error("open " + path + ": not a regular file");
  }
  // From here the Beast file owns the descriptor, so the error return below needs no close.
  impl->file.native_handle(fd);
  std::uint64_t size = impl->file.size(ec);
  if (ec) return Status::Error("stat " + path + ": " + ec.message());
  return std::shared_ptr<OpenFile>(new OpenFile(std::move(impl), size));
}

std::shared_ptr<OpenFile> OpenFile::Adopt(std::intptr_t native, std::uint64_t size) {
  auto impl = std::make_unique<Impl>();
  impl->file.native_handle(static_cast<int>(native));
  return std::shared_ptr<OpenFile>(new OpenFile(std::move(impl), size));
}

Result<std::size_t> OpenFile::ReadAt(std::uint64_t offset, char* buf, std::size_t n) {
  boost::beast::error_code ec;
  // Reading in order needs no seek: after 4096 bytes read at offset 0, a call for offset 4096
  // finds the position already there.
  if (impl_->position != offset) {
    impl_->file.seek(offset, ec);
    if (ec) return Status::Error("seek: " + ec.message());
    impl_->position = offset;
  }
  std::size_t got = impl_->file.read(buf, n, ec);
  if (ec) return Status::Error("read: " + ec.message());
  impl_->position += got;
  return got;
}

#if defined(__linux__)
int OpenFile::Descriptor() const { return impl_->file.native_handle(); }
#endif

}  // namespace platform
