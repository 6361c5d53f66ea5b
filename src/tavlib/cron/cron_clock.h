#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavlib::cron {

// Where the schedule reads the time and sleeps; tests put a clock of their
// own in its place so that no test waits for a real hour.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::sys_seconds Now() = 0;
  // Blocks until Now() has reached `t` or Interrupt() was called; false when
  // interrupted. Once interrupted, every later wait returns false at once.
  virtual bool WaitUntil(std::chrono::sys_seconds t) = 0;
  virtual void Interrupt() = 0;
};

// The system's wall clock.
class SystemClock : public Clock {
 public:
  std::chrono::sys_seconds Now() override;
  bool WaitUntil(std::chrono::sys_seconds t) override;
  void Interrupt() override;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool interrupted_ = false;  // guarded by mu_
};

// Conversion between instants and the wall-clock time of one time zone.
class Zone {
 public:
  virtual ~Zone() = default;
  virtual std::chrono::local_seconds ToLocal(std::chrono::sys_seconds t) const = 0;
  // A wall-clock time skipped by a daylight-saving change maps to the instant
  // after the gap; a repeated one to either of its instants.
  virtual std::chrono::sys_seconds ToSys(std::chrono::local_seconds t) const = 0;
};

// The computer's local time zone, as the C library knows it.
class LocalZone : public Zone {
 public:
  std::chrono::local_seconds ToLocal(std::chrono::sys_seconds t) const override;
  std::chrono::sys_seconds ToSys(std::chrono::local_seconds t) const override;
};

// A zone with one fixed offset east of UTC.
class FixedZone : public Zone {
 public:
  explicit FixedZone(std::chrono::seconds offset) : offset_(offset) {}
  std::chrono::local_seconds ToLocal(std::chrono::sys_seconds t) const override;
  std::chrono::sys_seconds ToSys(std::chrono::local_seconds t) const override;

 private:
  std::chrono::seconds offset_;
};

}  // namespace tavlib::cron
