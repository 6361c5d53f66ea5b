#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavlib/cron/cron.h"
#include "tavlib/cron/cron_clock.h"

namespace tavlib::cron {

// A timer loop over schedule entries: it sleeps until the earliest due
// moment, starts every entry due then on a new thread of its own, works out
// their next moments from the present and sleeps again. A run that is still
// busy when its entry comes due again makes that turn be skipped, with one
// info line. A run that throws is cut short and reported on stderr; the
// schedule goes on.
class Scheduler {
 public:
  using Work = std::function<void()>;

  // `clock` and `zone` must outlive the scheduler.
  Scheduler(Clock& clock, const Zone& zone);
  // Interrupts the clock, stops the timer thread and waits for runs in progress.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Only before Start().
  void Add(std::string name, CronExpr expr, Work work);
  // Works out the first due moments from the clock's present moment, on the
  // calling thread, then starts the timer thread and returns.
  void Start();
  // Blocks until no run is in progress.
  void WaitIdle();
  // Blocks until at most `n` runs are in progress.
  void WaitRunsAtMost(int n);

 private:
  struct Entry {
    std::string name;
    CronExpr expr;
    Work work;
    std::optional<std::chrono::sys_seconds> next;
    bool busy = false;  // guarded by Scheduler::mu_
  };

  std::optional<std::chrono::sys_seconds> NextDue(const CronExpr& expr, std::chrono::sys_seconds now) const;
  void Loop();
  void Launch(Entry* entry);
  void Finished(Entry* entry);

  Clock& clock_;
  const Zone& zone_;
  std::vector<std::unique_ptr<Entry>> entries_;  // fixed once started
  std::thread timer_;

  std::mutex mu_;
  std::condition_variable idle_cv_;
  int active_runs_ = 0;  // guarded by mu_
};

}  // namespace tavlib::cron
