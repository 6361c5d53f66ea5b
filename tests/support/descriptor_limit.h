#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

namespace support {

// While it lives, the process can open no further descriptor: its limit is
// set to the lowest free one. The old limit comes back at Restore() or at the
// latest when it goes out of scope, a failed assertion included.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    const int lowest_free = ::dup(0);
    if (lowest_free < 0) return;
    ::close(lowest_free);
    struct rlimit none = saved_;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    active_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
  }
  ~NoFreeDescriptors() { Restore(); }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

  // Whether the limit was lowered.
  bool active() const { return active_; }
  // The old limit back; true when it is (or was never changed).
  bool Restore() {
    if (!active_) return true;
    active_ = ::setrlimit(RLIMIT_NOFILE, &saved_) != 0;
    return !active_;
  }

 private:
  struct rlimit saved_ {};
  bool active_ = false;
};

}  // namespace support
#endif
