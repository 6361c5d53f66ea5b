/*
 * Carries out the file operations on plain POSIX descriptors and reports failures with the
 * operation, the path and the errno reason. New files and folders reach the disk in one of two
 * ways: flushed singly together with their parent folder, or left for one later syncfs of the
 * whole file system. The movable classes own their descriptor and mark one given away or closed
 * with -1, so that it is not closed twice.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/errno_text.h"

namespace platform {

using base::Result;
using base::Status;

namespace {

std::string StrerrorText(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + std::strerror(err);
}

// The form of the log's failure texts: "open <path>: no such file or directory".
std::string LowerErrnoText(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + ErrnoText(err);
}

// Makes the entries of `folder` durable. A file system that cannot flush a
// folder at all (EINVAL) writes its entries through by itself; any other
// failure means an entry may not survive a power cut, so it fails the write.
Status SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::Error(StrerrorText("open", folder, errno));
  int r = ::fsync(fd);
  // Saved at once, because close may set errno itself.
  int err = errno;
  ::close(fd);
  if (r != 0 && err != EINVAL) return Status::Error(StrerrorText("sync", folder, err));
  return Status::OK();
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
    // Reset even when close failed: Linux frees the descriptor either way, and a second close
    // could hit one that another thread has just been given.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// Writes all of `bytes`; errno tells why when it returns false.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only a part: of 10 bytes with 4 taken, the next round offers the 6 from
    // offset 4.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// stat follows symbolic links, so a link whose target is missing counts as not existing.
bool IsFileExist(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT;
}

Status MakeFolder(const std::string& path, Durability durability) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    int err = errno;
    if (err == EEXIST) return Status::OK();
    return Status::Error(StrerrorText("mkdir", path, err));
  }
  // The new folder's entry is stored in its parent, so the parent is what has to be flushed.
  if (durability == Durability::kNow) return SyncFolder(ParentFolder(path));
  return Status::OK();
}

CreateOutcome CreateFileExclusive(const std::string& path, std::string_view bytes, std::string* error,
                                  Durability durability) {
  // O_EXCL makes the existence test and the creation one step: of two callers racing for a name,
  // one creates it and the other gets kTaken.
  int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (raw < 0) {
    int err = errno;
    if (err == EEXIST) return CreateOutcome::kTaken;
    *error = StrerrorText("open", path, err);
    return CreateOutcome::kFailed;
  }
  Fd fd(raw);
  // errno comes in as an argument, read before the close and unlink in here can change it.
  auto fail = [&](const char* op, int err) {
    *error = StrerrorText(op, path, err);
    fd.Close();
    ::unlink(path.c_str());  // a partial file would only mislead later readers
    return CreateOutcome::kFailed;
  };
  if (!WriteAll(fd.get(), bytes)) return fail("write", errno);
  const bool now = durability == Durability::kNow;
  // The content is flushed before the folder entry, so that a name that survives a power cut has
  // its bytes behind it.
  if (now && ::fsync(fd.get()) != 0) return fail("sync", errno);
  // close may be the first call to report a write error, as on NFS. The fail helper is not used
  // here because it would call close again.
  if (fd.Close() != 0) {
    int err = errno;
    *error = StrerrorText("close", path, err);
    ::unlink(path.c_str());
    return CreateOutcome::kFailed;
  }
  if (now) {
    // By now the file is complete and visible under its name, yet it is removed again if its entry
    // cannot be flushed.
    if (Status synced = SyncFolder(ParentFolder(path)); !synced.ok()) {
      *error = synced.message();
      ::unlink(path.c_str());
      return CreateOutcome::kFailed;
    }
  }
  return CreateOutcome::kWritten;
}

Status SyncFilesBelow(const std::string& folder) {
  // syncfs takes any descriptor on the file system; the folder only selects which one is flushed.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Status::Error(StrerrorText("open", folder, errno));
  // syncfs reports the write-back errors of files already closed since Linux 5.8.
  if (::syncfs(fd.get()) != 0) return Status::Error(StrerrorText("sync", folder, errno));
  return Status::OK();
}

Result<FileSystemFlusher> FileSystemFlusher::Open(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::Error(StrerrorText("open", folder, errno));
  return FileSystemFlusher(fd, folder);
}

FileSystemFlusher::FileSystemFlusher(FileSystemFlusher&& other) noexcept
    : handle_(other.handle_), folder_(std::move(other.folder_)) {
  other.handle_ = -1;
}

FileSystemFlusher& FileSystemFlusher::operator=(FileSystemFlusher&& other) noexcept {
  // A self-move must change nothing: closing first would lose the very descriptor that is to be
  // kept.
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    folder_ = std::move(other.folder_);
    other.handle_ = -1;
  }
  return *this;
}

FileSystemFlusher::~FileSystemFlusher() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status FileSystemFlusher::Flush() {
  if (handle_ < 0) return Status::Error("sync " + folder_ + ": closed");
  if (::syncfs(static_cast<int>(handle_)) != 0) return Status::Error(StrerrorText("sync", folder_, errno));
  return Status::OK();
}

Result<std::string> ReadWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status::Error(LowerErrnoText("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::Error(LowerErrnoText("stat", path, errno));
  std::string bytes;
  // The size only guides the allocation. Reading goes on to the end of the file, so one that has
  // grown, or that reports size 0 as many under /proc do, is still read whole.
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error(LowerErrnoText("read", path, errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

Result<std::uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::Error(LowerErrnoText("stat", path, errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Result<OutputFile> OutputFile::Open(const std::string& path) {
  // The mode 0600 applies only when the file is created here; an existing file keeps its own.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error(LowerErrnoText("open", path, errno));
  return OutputFile(fd, path);
}

Result<FileLock> FileLock::Acquire(const std::string& path) {
  // O_CLOEXEC also guards the lock: a program started with a copy of this descriptor would keep
  // the lock held after the FileLock is gone.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Status::Error(LowerErrnoText("open", path, errno));
  // flock ties the lock to this opening of the file, not to the process, so a second Acquire of
  // the same path fails within one process too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Status::Error("lock " + path + ": held by another process");
    return Status::Error(LowerErrnoText("lock", path, err));
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

OutputFile::~OutputFile() {
  // A failing close goes unreported here; callers that need to know call Close first.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status OutputFile::Write(std::string_view bytes) {
  if (handle_ < 0) return Status::Error("write " + path_ + ": file closed");
  if (!WriteAll(static_cast<int>(handle_), bytes)) return Status::Error(LowerErrnoText("write", path_, errno));
  return Status::OK();
}

Status OutputFile::Sync() {
  if (handle_ < 0) return Status::Error("sync " + path_ + ": file closed");
  // fdatasync covers the data and the size needed to read it back, but not the file's entry in its
  // folder.
  if (::fdatasync(static_cast<int>(handle_)) != 0) return Status::Error(LowerErrnoText("sync", path_, errno));
  return Status::OK();
}

bool OnSameVolume(const std::string& a, const std::string& b) {
  // Both paths must exist, as a failing stat gives false; for a file yet to be created, ask about
  // its folder.
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

Status OutputFile::Close() {
  if (handle_ < 0) return Status::Error("close " + path_ + ": file closed");
  int r = ::close(static_cast<int>(handle_));
  // Marked closed before the result is looked at, so that the destructor does not close it again
  // after a failure.
  handle_ = -1;
  if (r != 0) return Status::Error(LowerErrnoText("close", path_, errno));
  return Status::OK();
}

Result<TempFileName> CreateTempFile(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  // Trailing slashes are dropped, so "/tmp/" becomes "/tmp", while a lone "/" stays.
  std::string folder = dir.native();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // mkstemp overwrites the six X in place, so pattern afterwards holds the real name, for example
  // "/tmp/abc" followed by six random characters for the prefix "abc".
  std::string pattern = folder + "/" + std::string(prefix) + "XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Status::Error(LowerErrnoText("create temp file in", folder, errno));
  ::close(fd);
  return TempFileName{std::move(pattern), std::move(folder)};
}

Status RenameFile(const std::string& from, const std::string& to) {
  // The name changes over in one step, so a reader opening `to` gets the old file or the new one.
  // Across file systems the call fails with EXDEV instead of copying.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Status::Error("rename " + from + " " + to + ": " + std::strerror(errno));
  }
  return Status::OK();
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Status::Error(StrerrorText("remove", path, errno));
  return Status::OK();
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/" and "b.txt" gives ".".
std::string ParentFolder(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
