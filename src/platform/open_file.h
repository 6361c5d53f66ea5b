#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"

namespace platform {

// A file opened for reading, closed on destruction. Sent as a response body
// piece by piece, so large files never sit whole in memory. One reader at a time.
class OpenFile {
 public:
  // Only a regular file opens; anything else fails without blocking.
  static base::Result<std::shared_ptr<OpenFile>> Open(const std::string& path);
  // Takes over a descriptor (a HANDLE on Windows) already open for reading on
  // a regular file of `size` bytes; it is closed with this object.
  static std::shared_ptr<OpenFile> Adopt(std::intptr_t native, std::uint64_t size);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  std::uint64_t Size() const { return size_; }
  // Reads up to `n` bytes at `offset`; 0 at the end of the file.
  base::Result<std::size_t> ReadAt(std::uint64_t offset, char* buf, std::size_t n);
#if defined(__linux__)
  // The descriptor, for sendfile(2); stays owned by this object.
  int Descriptor() const;
#endif

 private:
  struct Impl;
  explicit OpenFile(std::unique_ptr<Impl> impl, std::uint64_t size);
  std::unique_ptr<Impl> impl_;
  std::uint64_t size_ = 0;
};

}  // namespace platform
