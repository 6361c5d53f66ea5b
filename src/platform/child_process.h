#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "base/status.h"

namespace platform {

// Whether work can be handed to a child process here. Where it cannot
// (Windows), callers do the work in the service's own process.
bool ChildProcessesSupported();

// A child process that runs one function and ends, talking to the parent
// through a local socket. It exists so that a library that may crash (for
// example on a failed allocation) can do so without taking the service down:
// the child starts as a copy of the calling thread only, so the function may
// use that library, files it opens itself and the channel, but never a lock,
// connection or logger of the parent. Every descriptor but the channel and
// standard error is closed in the child. Move-only; the destructor kills and
// reaps a child that is still running.
class ChildProcess {
 public:
  // Forks a child that runs `body(channel)` and exits with what it returns.
  static base::Result<ChildProcess> Start(const std::function<int(int channel)>& body);
  // Forks a child that runs this program anew with `args` (after the
  // program's name) and the channel as descriptor kExecChannel: a fresh
  // process holds no lock another thread of the parent held at the fork, so
  // it may allocate and use any library as it pleases.
  static base::Result<ChildProcess> StartProgram(const std::vector<std::string>& args);
  static constexpr int kExecChannel = 3;

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  // Writes all of `bytes` to the child, waiting at most `limit` for it to
  // take them; fails when the child has gone or stalls.
  base::Status Send(std::string_view bytes, std::chrono::milliseconds limit);
  // Ends the parent's sending side and waits at most `limit` for the child
  // to end, anything it sends meanwhile discarded; returns its exit code, or
  // fails when it was killed by a signal or had to be killed for its time.
  base::Result<int> Wait(std::chrono::milliseconds limit);

 private:
  ChildProcess(pid_t pid, int channel) : pid_(pid), channel_(channel) {}
  void Release();

  pid_t pid_ = -1;    // -1 once reaped
  int channel_ = -1;  // the parent's end; -1 once closed
};

}  // namespace platform
