/*
 * Stores files and folders through POSIX calls so that a reported success means the data was
 * flushed. A file goes through exclusive creation, a write loop, fsync, close and a sync of its
 * parent folder, in that order; a failure after creation removes the file again. The Fd wrapper
 * owns the descriptor throughout, and errno is captured before later calls can overwrite it.
 */
#include "service/quellin_image/image_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service::quellin_image {

namespace {

using tavlib::common::utils::Status;

std::string ErrnoText(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + std::strerror(err);
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", so the result can be opened as a
// folder.
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a new folder entry durable. Best effort: some file systems refuse
// fsync on folders, which does not make the file itself any less written.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Owns an open descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close can be reported.
  int Close() {
    int r = ::close(fd_);
    // Marks the descriptor as gone so that the destructor does not close the number again, which
    // might by then belong to another open file.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

}  // namespace

bool IsFileExist(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT;
}

Status MakeDayFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    int err = errno;
    // An existing name counts as success, so two uploads creating the same folder at once can both
    // go on.
    if (err == EEXIST) return Status::OK();
    return Status::Error(ErrnoText("mkdir", path, err));
  }
  SyncFolder(ParentOf(path));
  return Status::OK();
}

CreateOutcome CreateFileExclusive(const std::string& path, std::string_view bytes, std::string* error) {
  int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (raw < 0) {
    int err = errno;
    if (err == EEXIST) return CreateOutcome::kTaken;
    *error = ErrnoText("open", path, err);
    return CreateOutcome::kFailed;
  }
  Fd fd(raw);
  auto fail = [&](const char* op, int err) {
    *error = ErrnoText(op, path, err);
    fd.Close();
    ::unlink(path.c_str());  // a partial image would only mislead later readers
    return CreateOutcome::kFailed;
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal interrupted the call before anything was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    // write may take fewer bytes than asked; the next round continues after them.
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail("sync", errno);
  if (fd.Close() != 0) {
    int err = errno;
    *error = ErrnoText("close", path, err);
    ::unlink(path.c_str());
    return CreateOutcome::kFailed;
  }
  SyncFolder(ParentOf(path));
  return CreateOutcome::kWritten;
}

}  // namespace service::quellin_image
