#include "platform/narrow_file.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <climits>

namespace platform {

// The runtime's stat, which reads a path with a trailing separator as the
// same path without it ("logs/" of a file is that file).
bool QueryPath(const std::string& path, bool* is_folder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *is_folder = S_ISDIR(st.st_mode);
  return true;
}

bool IsFolderItself(const std::string& path) {
  bool is_folder = false;
  return QueryPath(path, &is_folder) && is_folder;
}

bool MakeFolderLevel(const std::string& path) { return ::_mkdir(path.c_str()) == 0; }

// _O_NOINHERIT: the Windows form of close-on-exec.
int OpenForAppend(const std::string& path) {
  return ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int OpenForReading(const std::string& path) { return ::_open(path.c_str(), _O_RDONLY | _O_NOINHERIT); }

// The C runtime takes at most an int's worth per call.
std::ptrdiff_t ReadSome(int fd, void* buf, std::size_t n) {
  return ::_read(fd, buf, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
}

std::ptrdiff_t WriteSome(int fd, const void* data, std::size_t n) {
  return ::_write(fd, data, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
}

bool SyncDescriptor(int fd) { return ::_commit(fd) == 0; }

void CloseDescriptor(int fd) { ::_close(fd); }

}  // namespace platform
