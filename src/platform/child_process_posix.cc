#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

using base::Result;
using base::Status;
using Clock = std::chrono::steady_clock;

constexpr int kChildChannel = ChildProcess::kExecChannel;
// The running program, whatever became of its file since it started.
constexpr const char* kSelf = "/proc/self/exe";
// How often a child that has closed its channel is looked at until it is gone.
constexpr auto kReapPoll = std::chrono::milliseconds(1);

std::string ErrnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `deadline`; false when the time ran out.
bool PollUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, MillisLeft(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // the call that follows reports it
  }
}

Status ExitStatus(int status, int* code) {
  if (WIFEXITED(status)) {
    *code = WEXITSTATUS(status);
    return Status::OK();
  }
  if (WIFSIGNALED(status)) return Status::Error("child killed by signal " + std::to_string(WTERMSIG(status)));
  return Status::Error("child ended abnormally");
}

// Forks with a local socket between the two: in the parent the child's id
// (and `*parent_end` its end of the socket), in the child 0, with its end as
// kChildChannel and every descriptor above it closed. Nothing of the service
// (its sockets, its database, other exports' channels) stays open in the
// child, where a copy would keep them alive past the parent's close.
Result<pid_t> ForkWithChannel(int* parent_end) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return Status::Error(ErrnoText("socketpair", errno));
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return Status::Error(ErrnoText("fork", err));
  }
  if (pid == 0) {
    // dup2 leaves the copy open across an exec; the rest is closed.
    if (::dup2(fds[1], kChildChannel) < 0) ::_exit(127);
    ::close_range(kChildChannel + 1, ~0U, 0);
    return pid;
  }
  ::close(fds[1]);
  *parent_end = fds[0];
  return pid;
}

}  // namespace

bool ChildProcessesSupported() { return true; }

Result<ChildProcess> ChildProcess::Start(const std::function<int(int)>& body) {
  int channel = -1;
  Result<pid_t> pid = ForkWithChannel(&channel);
  if (!pid.ok()) return pid.status();
  if (*pid == 0) {
    int code = 126;
    try {
      code = body(kChildChannel);
    } catch (...) {
    }
    ::_exit(code);
  }
  return ChildProcess(*pid, channel);
}

Result<ChildProcess> ChildProcess::StartProgram(const std::vector<std::string>& args) {
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls until exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kSelf));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int channel = -1;
  Result<pid_t> pid = ForkWithChannel(&channel);
  if (!pid.ok()) return pid.status();
  if (*pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(kSelf, argv.data());
    ::_exit(127);
  }
  return ChildProcess(*pid, channel);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), channel_(other.channel_) {
  other.pid_ = -1;
  other.channel_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = other.pid_;
    channel_ = other.channel_;
    other.pid_ = -1;
    other.channel_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  if (channel_ >= 0) ::close(channel_);
  channel_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

Status ChildProcess::Send(std::string_view bytes, std::chrono::milliseconds limit) {
  if (channel_ < 0) return Status::Error("child channel closed");
  const auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    ssize_t n = ::send(channel_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!PollUntil(channel_, POLLOUT, deadline)) return Status::Error("child took no input in time");
      continue;
    }
    return Status::Error(ErrnoText("send to child", errno));
  }
  return Status::OK();
}

Result<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return Status::Error("child already ended");
  const auto deadline = Clock::now() + limit;
  bool timed_out = false;
  if (channel_ >= 0) {
    ::shutdown(channel_, SHUT_WR);
    // The channel reads as ended once the child is gone.
    char sink[512];
    for (;;) {
      if (!PollUntil(channel_, POLLIN, deadline)) {
        timed_out = true;
        break;
      }
      ssize_t n = ::recv(channel_, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    ::close(channel_);
    channel_ = -1;
  }
  int status = 0;
  while (!timed_out) {
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      pid_ = -1;
      int code = 0;
      if (Status s = ExitStatus(status, &code); !s.ok()) return s;
      return code;
    }
    if (got < 0 && errno != EINTR) {
      int err = errno;
      pid_ = -1;
      return Status::Error(ErrnoText("waitpid", err));
    }
    if (Clock::now() >= deadline) break;
    ::usleep(std::chrono::duration_cast<std::chrono::microseconds>(kReapPoll).count());
  }
  Release();
  return Status::Error("child killed: not done in time");
}

}  // namespace platform
