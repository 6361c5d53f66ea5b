/*
 * Passes each call straight to its POSIX counterpart without retries, so a short count or an EINTR
 * reaches the caller.
 */
#include "platform/narrow_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool QueryPath(const std::string& path, bool* is_folder) {
  struct stat st {};
  // On failure `*is_folder` keeps the value the caller gave it.
  if (::stat(path.c_str(), &st) != 0) return false;
  *is_folder = S_ISDIR(st.st_mode);
  return true;
}

bool IsFolderItself(const std::string& path) {
  struct stat st {};
  // lstat describes the link itself, so a link to a folder gives false here and a folder in
  // QueryPath.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolderLevel(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

std::ptrdiff_t ReadSome(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }

std::ptrdiff_t WriteSome(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }

bool SyncDescriptor(int fd) { return ::fsync(fd) == 0; }

void CloseDescriptor(int fd) { ::close(fd); }

}  // namespace platform
