#include "platform/served_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#endif

#include <cerrno>
#include <cstring>
#include <deque>

namespace platform {

using base::Result;
using base::Status;

namespace {

// Links followed in one lookup before it is given up, as the kernel does.
constexpr int kMaxLinks = 40;
// How the files served are opened: never waiting for a FIFO's writer, never
// becoming a terminal's controlling process.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Closes its descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.Release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.Release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void PushFront(std::deque<std::string>* rest, std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  rest->insert(rest->begin(), parts.begin(), parts.end());
}

std::optional<std::chrono::sys_seconds> ModTime(const struct stat& st) {
  if (st.st_mtime == 0) return std::nullopt;  // an unknown time, as 1970-01-01
  return std::chrono::sys_seconds(std::chrono::seconds(st.st_mtime));
}

// Whether a failed lookup's error means the name is not there for this
// folder: missing, refused, or leading out of it (the one-call lookup's
// EXDEV and ELOOP, the walk's own refusals). Any other error (no memory, no
// descriptor left, a read error) says nothing of the name.
bool MeansAbsent(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case EXDEV:
    case ELOOP:
    case ENAMETOOLONG:
    case EACCES:
    case EPERM:
    case ENXIO:   // a socket, or a device without its driver
    case ENODEV:  // a device
      return true;
    default:
      return false;
  }
}

// The absolute names of the served folder, to judge absolute links by.
struct RootNames {
  std::string real;   // its real path when opened
  std::string given;  // the path it was given by, made absolute
};

}  // namespace

struct ServedFolder::Handle {
  int fd = -1;  // O_PATH descriptor of the folder
  RootNames names;
};

ServedFolder::Handle* ServedFolder::OpenHandle(const std::string& root, bool* missing) {
  if (missing != nullptr) *missing = true;
  int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (missing != nullptr) *missing = MeansAbsent(errno);
    return nullptr;
  }
  char real[PATH_MAX];
  if (::realpath(root.c_str(), real) == nullptr) {
    if (missing != nullptr) *missing = MeansAbsent(errno);
    ::close(fd);
    return nullptr;
  }
  std::string given = root;
  if (given.front() != '/') {
    char cwd[PATH_MAX];
    given = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + given : std::string();
  }
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  return new Handle{fd, RootNames{real, given}};
}

void ServedFolder::FreeHandle(const Handle* h) {
  if (h == nullptr) return;
  ::close(h->fd);
  delete h;
}

bool ServedFolder::Current(const Handle* h) const {
  struct stat now {}, held {};
  if (::stat(root_.c_str(), &now) != 0 || ::fstat(h->fd, &held) != 0) return true;  // nothing better to open
  return now.st_dev == held.st_dev && now.st_ino == held.st_ino;
}

namespace {

// The length of the name of the folder that `path` begins with (the
// folder's real path, or the path it was given by), 0 when neither.
size_t InsidePrefix(std::string_view path, const RootNames& roots) {
  for (const std::string& root : {roots.real, roots.given}) {
    if (root.empty()) continue;
    if (path == root || (path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/'))
      return root.size();
  }
  return 0;
}

// The name opened below `root` one component at a time, no link followed
// by the kernel: a link's target is read and walked the same way, an
// absolute one only when it names the folder or a place inside it, and ".."
// never above the folder. A link swapped in after it was looked at makes the
// open fail (O_NOFOLLOW) rather than lead anywhere.
int OpenByWalk(int root, const RootNames& roots, std::string_view name, int flags) {
  std::vector<Fd> folders;  // from the root down; the root itself is `root`
  std::deque<std::string> rest;
  PushFront(&rest, name);
  int links = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (folders.empty()) {
        errno = EXDEV;
        return -1;
      }
      folders.pop_back();
      continue;
    }
    const int dir = folders.empty() ? root : folders.back().get();
    struct stat st {};
    if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        errno = ELOOP;
        return -1;
      }
      char target[PATH_MAX];
      ssize_t n = ::readlinkat(dir, part.c_str(), target, sizeof target);
      if (n < 0) return -1;
      if (n == static_cast<ssize_t>(sizeof target)) {
        errno = ENAMETOOLONG;
        return -1;
      }
      std::string_view to(target, static_cast<size_t>(n));
      if (!to.empty() && to.front() == '/') {
        const size_t inside = InsidePrefix(to, roots);
        if (inside == 0) {
          errno = EXDEV;
          return -1;
        }
        folders.clear();
        to.remove_prefix(inside);
      }
      PushFront(&rest, to);
      continue;
    }
    if (rest.empty()) return ::openat(dir, part.c_str(), flags | O_NOFOLLOW);
    int fd = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    folders.emplace_back(fd);
  }
  return ::openat(folders.empty() ? root : folders.back().get(), ".", flags);
}

// `name` opened below the folder `root`: in one call where the kernel offers
// it, else (no such call, or an absolute link that may still lead inside)
// by the walk above. -1 with errno when it is missing or leads out.
int OpenBeneath(int root, const RootNames& roots, std::string_view name, int flags,
                std::atomic<bool>* beneath_call) {
  const std::string path = name.empty() ? std::string(".") : std::string(name);
#if defined(__linux__) && defined(SYS_openat2)
  if (beneath_call->load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == ENOSYS) {
      beneath_call->store(false, std::memory_order_relaxed);
    } else if (errno != EXDEV && errno != ELOOP && errno != EAGAIN) {
      return -1;
    }
  }
#else
  (void)beneath_call;
#endif
  return OpenByWalk(root, roots, path, flags);
}

}  // namespace

Result<std::optional<FoundEntry>> ServedFolder::FindIn(const Handle* h, std::string_view name) const {
  Fd fd(OpenBeneath(h->fd, h->names, name, kOpenFlags, &beneath_call_));
  if (fd.get() < 0) {
    const int err = errno;
    if (MeansAbsent(err)) return std::optional<FoundEntry>();
    return Status::Error("open " + std::string(name) + ": " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::Error("stat " + std::string(name) + ": " + std::strerror(errno));
  FoundEntry found;
  found.mod_time = ModTime(st);
  if (S_ISDIR(st.st_mode)) {
    found.is_folder = true;
    return std::optional<FoundEntry>(std::move(found));
  }
  if (!S_ISREG(st.st_mode)) return std::optional<FoundEntry>();  // a FIFO, a device, a socket
  found.file = OpenFile::Adopt(fd.Release(), static_cast<std::uint64_t>(st.st_size));
  return std::optional<FoundEntry>(std::move(found));
}

Result<std::vector<FolderEntry>> ServedFolder::List(std::string_view name) const {
  const Handle* h = Root();
  if (h == nullptr) return Status::Error("open " + root_ + ": not a folder");
  Fd fd(OpenBeneath(h->fd, h->names, name, kOpenFlags | O_DIRECTORY, &beneath_call_));
  if (fd.get() < 0) return Status::Error("open " + std::string(name) + ": " + std::strerror(errno));
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return Status::Error("opendir " + std::string(name) + ": " + std::strerror(errno));
  fd.Release();  // now the DIR's
  std::vector<FolderEntry> out;
  errno = 0;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    bool is_folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_folder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::string(n), is_folder});
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Status::Error("readdir " + std::string(name) + ": " + std::strerror(err));
  return out;
}

}  // namespace platform
