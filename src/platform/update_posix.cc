/*
 * Finds the running program's file and start folder, writes files through to disk and launches the
 * update script detached. SetProgramArg0 fills two globals at start-up, which ProgramFile and
 * ProgramFolder read later without a lock, so it has to run before other threads exist. Failures
 * come back as a Status whose text names the failed call or the exit status.
 */
#include "platform/update.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace platform {

using base::Result;
using base::Status;

namespace {

// Written once by SetProgramArg0 during start-up, read-only afterwards.
std::string g_arg0;
std::string g_program_file;

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

Result<std::string> ReadSelfExe() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Status::Error(ErrnoText("readlink /proc/self/exe", errno));
  // readlink writes no terminating NUL, so the count it returns is the only mark of where the path
  // ends.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string CurrentFolder() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The regular-file test matters because directories usually carry execute bits too and would pass
// access() alone.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

void SetProgramArg0(std::string arg0) {
  g_arg0 = std::move(arg0);
  // A failed read leaves g_program_file empty, which ProgramFile takes as the sign to ask again.
  if (Result<std::string> exe = ReadSelfExe(); exe.ok()) g_program_file = *exe;
}

Result<std::string> ProgramFile() {
  if (!g_program_file.empty()) return g_program_file;
  return ReadSelfExe();
}

// With arg0 "agentd", PATH "/usr/bin::/opt" and cwd "/srv", it tries /usr/bin/agentd, then
// /srv/./agentd. If the second is executable, the result is "/srv".
Result<std::string> FolderFromArg0(std::string_view arg0, std::string_view path_env, std::string_view cwd) {
  if (arg0.empty()) return Status::Error("program path unknown: empty first argument");
  std::string found;
  if (arg0.find('/') != std::string_view::npos) {
    found = std::string(arg0);
  } else {
    size_t start = 0;
    // The bound is inclusive so that an empty PATH, or one ending in ':', still yields its empty
    // last element; after that, start is size + 1 and the loop ends.
    while (start <= path_env.size()) {
      size_t end = path_env.find(':', start);
      if (end == std::string_view::npos) end = path_env.size();
      std::string dir(path_env.substr(start, end - start));
      if (dir.empty()) dir = ".";  // an empty PATH element means the working folder
      std::string candidate = dir + "/" + std::string(arg0);
      std::string absolute = candidate.front() == '/' ? candidate : std::string(cwd) + "/" + candidate;
      if (IsExecutableFile(absolute)) {
        found = candidate;
        break;
      }
      start = end + 1;
    }
    if (found.empty()) return Status::Error("program path unknown: " + std::string(arg0) + " not found in PATH");
  }
  std::filesystem::path p(found);
  if (!p.is_absolute()) p = std::filesystem::path(std::string(cwd)) / p;
  // Normalising is purely textual: "." and ".." are folded but links are not followed, so a
  // program started through a link gets the link's folder.
  std::filesystem::path folder = p.lexically_normal().parent_path();
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

Result<std::string> ProgramFolder() {
  const char* path_env = std::getenv("PATH");
  return FolderFromArg0(g_arg0, path_env ? path_env : "", CurrentFolder());
}

std::string UpdateScriptName() { return "agent.sh"; }

Status WriteFileSynced(const std::string& path, std::string_view bytes, const std::string& mode_from) {
  mode_t mode = 0755;
  struct stat st {};
  // The mask drops the file-type bits and keeps the permissions with setuid, setgid and sticky.
  if (!mode_from.empty() && ::stat(mode_from.c_str(), &st) == 0) mode = st.st_mode & 07777;
  // A newly created file stays private to its owner until the fchmod below, after all bytes are
  // in.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error(ErrnoText("open " + path, errno));
  auto fail = [&](const std::string& what) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    return Status::Error(ErrnoText(what + " " + path, err));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    // A write may take only part: if 4096 of 10000 bytes went out, the next round offers the
    // remaining 5904.
    done += static_cast<size_t>(n);
  }
  // Set explicitly: the umask must not take the run permission away.
  if (::fchmod(fd, mode) != 0) return fail("chmod");
  if (::fsync(fd) != 0) return fail("fsync");
  // Does not go through fail(), which would close the descriptor a second time.
  if (::close(fd) != 0) return Status::Error(ErrnoText("close " + path, errno));
  return Status::OK();
}

Status HideFile(const std::string& path) { return Status::OK(); }

Status StartUpdateScript(const std::string& folder, std::string* output) {
  output->clear();
  const std::string script = folder + "/" + UpdateScriptName();
  // The script path travels as a positional argument, never as shell text.
  // Its own output goes to /dev/null so that the pipe closes when the shell
  // ends, not when the script does.
  static constexpr const char* kStarter =
      "[ -f \"$1\" ] || { echo \"$1: not found\"; exit 127; }\n"
      "setsid /bin/sh \"$1\" </dev/null >/dev/null 2>&1 &\n";
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Status::Error(ErrnoText("pipe", errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return Status::Error(ErrnoText("fork", err));
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    // Nothing of the service (its listening socket, its database) may stay
    // open in a script that outlives it.
    ::close_range(3, ~0U, 0);
    // The service holds SIGINT and SIGTERM for its tray loop; the script must
    // not inherit that mask.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // "sh" becomes $0 and the script path $1. The path string was built before the fork, so the
    // child allocates nothing.
    const char* argv[] = {"/bin/sh", "-c", kStarter, "sh", script.c_str(), nullptr};
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[4096];
  // Reads to end of file before waitpid; waiting first could hang both sides if the shell filled
  // the pipe.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output->append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Status::Error(ErrnoText("waitpid", errno));
  }
  // Zero means the shell put the script in the background, not that the script succeeded. A
  // missing script gives "exit status 127", with the reason in `output`.
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return Status::OK();
    return Status::Error("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return Status::Error("killed by signal " + std::to_string(WTERMSIG(status)));
  return Status::Error("shell ended abnormally");
}

}  // namespace platform
