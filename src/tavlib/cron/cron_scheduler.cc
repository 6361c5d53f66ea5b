/*
 * Runs named jobs at their cron times. One timer thread sleeps on the clock, collects the due
 * entries and hands each to Launch, which starts a detached thread that ends in Finished. The next
 * times belong to the timer thread once it runs and need no lock; the busy flags and the run count
 * are shared with the job threads under mu_.
 */
#include "tavlib/cron/cron_scheduler.h"

#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

#include "tavlib/common/log/logger.h"

namespace tavlib::cron {

using namespace std::chrono;
using tavlib::common::log::Logger;

Scheduler::Scheduler(Clock& clock, const Zone& zone) : clock_(clock), zone_(zone) {}

Scheduler::~Scheduler() {
  clock_.Interrupt();
  // The timer must be gone before the wait below: after the join nothing can launch, so the run
  // count can only fall. Without Start() there is no thread to join.
  if (timer_.joinable()) timer_.join();
  WaitIdle();
}

void Scheduler::WaitIdle() { WaitRunsAtMost(0); }

void Scheduler::WaitRunsAtMost(int n) {
  std::unique_lock<std::mutex> lock(mu_);
  idle_cv_.wait(lock, [this, n] { return active_runs_ <= n; });
}

void Scheduler::Add(std::string name, CronExpr expr, Work work) {
  // Each entry has its own heap allocation, so the raw pointers held by the timer and by running
  // jobs do not depend on the vector's storage.
  auto entry = std::make_unique<Entry>(Entry{std::move(name), std::move(expr), std::move(work), std::nullopt});
  entries_.push_back(std::move(entry));
}

std::optional<sys_seconds> Scheduler::NextDue(const CronExpr& expr, sys_seconds now) const {
  local_seconds local = zone_.ToLocal(now);
  // A wall-clock time repeated by a daylight-saving change can map to an
  // instant that is not after `now`; look further then.
  for (int i = 0; i < 4; ++i) {
    std::optional<local_seconds> next = expr.Next(local);
    if (!next) return std::nullopt;
    sys_seconds at = zone_.ToSys(*next);
    if (at > now) return at;
    local = *next;
  }
  return std::nullopt;
}

void Scheduler::Start() {
  sys_seconds now = clock_.Now();
  // Filled in before the thread exists, so the loop sees these values without locking.
  for (auto& e : entries_) e->next = NextDue(e->expr, now);
  timer_ = std::thread([this] { Loop(); });
}

void Scheduler::Loop() {
  for (;;) {
    std::optional<sys_seconds> earliest;
    for (auto& e : entries_) {
      if (e->next && (!earliest || *e->next < *earliest)) earliest = e->next;
    }
    // With nothing due ever, sleep "forever" within the range of the clocks.
    if (!clock_.WaitUntil(earliest.value_or(clock_.Now() + days(365 * 100)))) return;
    sys_seconds now = clock_.Now();
    std::vector<Entry*> due;
    for (auto& e : entries_) {
      if (e->next && *e->next <= now) due.push_back(e.get());
    }
    for (Entry* e : due) Launch(e);
    // Counting from the present drops missed turns: a job due every minute that wakes at 10:02:30
    // for its 10:00 turn runs once and is next due at 10:03.
    for (Entry* e : due) e->next = NextDue(e->expr, now);
  }
}

void Scheduler::Launch(Entry* entry) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (entry->busy) {
      Logger.Info("上一次任务仍在执行,跳过本次:" + entry->name);
      return;
    }
    // Marked and counted before the thread starts, so WaitIdle cannot miss a run that is about to
    // begin.
    entry->busy = true;
    ++active_runs_;
  }
  auto run = [this, entry] {
    // An exception leaving a thread's function would end the whole process, and Finished would not
    // be reached.
    try {
      entry->work();
    } catch (const std::exception& ex) {
      std::cerr << "job " << entry->name << " failed: " << ex.what() << std::endl;
    } catch (...) {
      std::cerr << "job " << entry->name << " failed with an unknown fault" << std::endl;
    }
    Finished(entry);
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::system_error& ex) {
    // No thread to be had now: this turn is lost, the schedule goes on.
    Logger.Error("任务启动失败:" + entry->name + ": " + ex.what());
    // Undoes the busy mark and the count; otherwise the entry would be skipped from then on and
    // the destructor would wait forever.
    Finished(entry);
  }
}

void Scheduler::Finished(Entry* entry) {
  std::lock_guard<std::mutex> lock(mu_);
  entry->busy = false;
  --active_runs_;
  // Notifying under the lock matters for the destructor: its wait needs mu_ to return, so idle_cv_
  // still exists here.
  idle_cv_.notify_all();
}

}  // namespace tavlib::cron
