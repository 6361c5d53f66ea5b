/*
 * Refuses child processes: both factories and both channel operations return the same error, so no
 * object here comes to own a process or a socket. Moving still hands over the two fields and
 * leaves -1 behind, as the class expects.
 */
#include "platform/child_process.h"

namespace platform {

using base::Result;
using base::Status;

// Windows has no fork: the callers keep their work in the service's process.
bool ChildProcessesSupported() { return false; }

Result<ChildProcess> ChildProcess::Start(const std::function<int(int)>&) {
  return Status::Error("child processes are not supported here");
}

Result<ChildProcess> ChildProcess::StartProgram(const std::vector<std::string>&) {
  return Status::Error("child processes are not supported here");
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), channel_(other.channel_) {
  other.pid_ = -1;
  other.channel_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  pid_ = other.pid_;
  channel_ = other.channel_;
  other.pid_ = -1;
  other.channel_ = -1;
  return *this;
}

// With no child ever started, there is nothing to kill, reap or close, so Release stays empty as
// well.
ChildProcess::~ChildProcess() = default;

void ChildProcess::Release() {}

Status ChildProcess::Send(std::string_view, std::chrono::milliseconds) {
  return Status::Error("child processes are not supported here");
}

Result<int> ChildProcess::Wait(std::chrono::milliseconds) {
  return Status::Error("child processes are not supported here");
}

}  // namespace platform
