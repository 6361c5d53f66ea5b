/*
 * Drives the cron scheduler with a hand-set clock and checks which jobs run at which hour, in what
 * order and on which thread. Each test starts one second before an hour, waits until the scheduler
 * sleeps towards it, sets the clock to it and waits for the next sleep, which shows that the
 * scheduler has gone past that turn. Jobs run on other threads, so a test also waits for the
 * recorder or the scheduler before it looks at the results.
 */
#include "service/jobs/job_table.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "manual_clock.h"

namespace service::jobs {
namespace {

using namespace std::chrono;
using testing::LogCapture;
using testing::ManualClock;

// A fixed eight hours ahead of UTC, so the results do not depend on the machine's time zone.
const tavlib::cron::FixedZone kZone(hours(8));

// Turns a wall-clock time in kZone into system time: 11:00:00 here is 03:00:00 UTC.
sys_seconds Local(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return kZone.ToSys(local_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s));
}

// What the jobs did, in order, and on which thread.
class Recorder {
 public:
  struct Event {
    std::string job;
    std::thread::id thread;
  };
  void Record(const std::string& job) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back({job, std::this_thread::get_id()});
    cv_.notify_all();
  }
  // Gives up after 20 seconds, so a missing job fails the test instead of hanging it. It is
  // satisfied by more than n events too; tests that need an exact number check it separately.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, seconds(20), [&] { return events_.size() >= n; });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  // Takes no lock itself, because Events() does and the mutex is not recursive.
  std::vector<std::string> Jobs() {
    std::vector<std::string> out;
    for (const auto& e : Events()) out.push_back(e.job);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// A gate a job waits at until the test opens it.
class Gate {
 public:
  // Has no time limit. Once opened, the gate stays open, so a later Wait returns at once.
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The jobs hold a reference to the recorder, so it has to be declared before the scheduler that
// runs them. PruneImages stays empty, which registration has to accept.
QuartzJobs RecordingJobs(Recorder& r) {
  return QuartzJobs{
      .CheckDiskSize = [&r] { r.Record("disk"); },
      .CheckVer = [&r] { r.Record("version"); },
      .Upload = [&r] { r.Record("upload"); },
      .UpdateConfigInfo = [&r] { r.Record("report"); },
  };
}

// Gives the first event of that job, or null if it never ran. The pointer leads into the caller's
// vector, so it is valid only as long as that vector is, and comparing two of them compares the
// order of recording.
const Recorder::Event* Find(const std::vector<Recorder::Event>& events, const std::string& job) {
  for (const auto& e : events) {
    if (e.job == job) return &e;
  }
  return nullptr;
}

TEST(QuartzTest, StartJustBeforeTheHourRunsDiskWatchAndUploadOnTheHourOnly) {
  ManualClock clock(Local(2024, 5, 6, 10, 59, 59));
  Recorder rec;
  tavlib::cron::Scheduler scheduler(clock, kZone);
  RegisterQuartzEntries(scheduler, RecordingJobs(rec));
  scheduler.Start();

  ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, 11, 0, 0)));
  EXPECT_TRUE(rec.Events().empty()) << "nothing runs at start-up";

  clock.Set(Local(2024, 5, 6, 11, 0, 0));
  ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, 12, 0, 0)));
  ASSERT_TRUE(rec.WaitFor(3));
  auto events = rec.Events();
  // WaitFor would also accept more events; this rules out a fourth job.
  ASSERT_EQ(events.size(), 3u);
  const auto* disk = Find(events, "disk");
  const auto* upload = Find(events, "upload");
  const auto* report = Find(events, "report");
  ASSERT_TRUE(disk && upload && report);
  EXPECT_EQ(Find(events, "version"), nullptr);
  EXPECT_LT(upload, report) << "the endpoint report follows the upload";
  EXPECT_EQ(upload->thread, report->thread);
  EXPECT_NE(disk->thread, upload->thread);
}

TEST(QuartzTest, ImagePruningFollowsTheEndpointReportOnTheUploadThread) {
  ManualClock clock(Local(2024, 5, 6, 10, 59, 59));
  Recorder rec;
  QuartzJobs jobs = RecordingJobs(rec);
  // Has to be set before the jobs are handed to RegisterQuartzEntries.
  jobs.PruneImages = [&rec] { rec.Record("prune"); };
  tavlib::cron::Scheduler scheduler(clock, kZone);
  RegisterQuartzEntries(scheduler, jobs);
  scheduler.Start();

  ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, 11, 0, 0)));
  clock.Set(Local(2024, 5, 6, 11, 0, 0));
  ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, 12, 0, 0)));
  ASSERT_TRUE(rec.WaitFor(4));
  auto events = rec.Events();
  const auto* upload = Find(events, "upload");
  const auto* report = Find(events, "report");
  const auto* prune = Find(events, "prune");
  ASSERT_TRUE(upload && report && prune);
  EXPECT_LT(upload, report);
  EXPECT_LT(report, prune);
  EXPECT_EQ(prune->thread, upload->thread);
}

TEST(QuartzTest, MidnightRunsAllThreeEntries) {
  ManualClock clock(Local(2024, 5, 6, 23, 59, 59));
  Recorder rec;
  tavlib::cron::Scheduler scheduler(clock, kZone);
  RegisterQuartzEntries(scheduler, RecordingJobs(rec));
  scheduler.Start();

  ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 7, 0, 0, 0)));
  clock.Set(Local(2024, 5, 7, 0, 0, 0));
  ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 7, 1, 0, 0)));
  ASSERT_TRUE(rec.WaitFor(4));
  // Sorted because the entries run on separate threads and may record in any order.
  auto jobs = rec.Jobs();
  std::sort(jobs.begin(), jobs.end());
  EXPECT_EQ(jobs, (std::vector<std::string>{"disk", "report", "upload", "version"}));
}

TEST(QuartzTest, ABusyUploadDelaysItsReportButNotTheDiskWatchAndSkipsItsNextTurn) {
  LogCapture log;
  ManualClock clock(Local(2024, 5, 6, 10, 59, 59));
  Recorder rec;
  Gate upload_done;
  QuartzJobs jobs = RecordingJobs(rec);
  jobs.Upload = [&] {
    rec.Record("upload");
    upload_done.Wait();
  };
  {
    // The inner block ends the scheduler before the final checks, so no run can still add an event
    // or a log line.
    tavlib::cron::Scheduler scheduler(clock, kZone);
    RegisterQuartzEntries(scheduler, jobs);
    scheduler.Start();
    ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, 11, 0, 0)));

    clock.Set(Local(2024, 5, 6, 11, 0, 0));
    ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, 12, 0, 0)));
    ASSERT_TRUE(rec.WaitFor(2));  // disk and upload; the report waits for the upload
    // "disk" is recorded before its run has ended. Without this wait, the noon turn could find the
    // disk watch still busy and skip it as well.
    scheduler.WaitRunsAtMost(1);  // the disk watch has ended, the upload has not

    clock.Set(Local(2024, 5, 6, 12, 0, 0));
    ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, 13, 0, 0)));
    ASSERT_TRUE(rec.WaitFor(3));  // the second disk watch
    auto so_far = rec.Jobs();
    std::sort(so_far.begin(), so_far.end());
    EXPECT_EQ(so_far, (std::vector<std::string>{"disk", "disk", "upload"}));

    upload_done.Open();
    // The fourth event is the report of the eleven o'clock upload, which could not start while the
    // gate was closed.
    ASSERT_TRUE(rec.WaitFor(4));
  }  // the scheduler waits for the runs in progress
  auto all = rec.Jobs();
  EXPECT_EQ(std::count(all.begin(), all.end(), "upload"), 1);
  EXPECT_EQ(all.back(), "report");
  // Only the upload's noon turn was skipped, so there is exactly one line.
  EXPECT_EQ(log.Messages("info"), (std::vector<std::string>{"上一次任务仍在执行,跳过本次:Upload"}));
}

TEST(QuartzTest, AJobThatThrowsDoesNotStopTheSchedule) {
  ManualClock clock(Local(2024, 5, 6, 10, 59, 59));
  Recorder rec;
  QuartzJobs jobs = RecordingJobs(rec);
  // Records before it throws, so that the failing runs can be counted too.
  jobs.CheckDiskSize = [&] {
    rec.Record("disk");
    throw std::runtime_error("disk watch broke");
  };
  tavlib::cron::Scheduler scheduler(clock, kZone);
  RegisterQuartzEntries(scheduler, jobs);
  scheduler.Start();
  // The second hour is the real test: the disk watch has to come round again after its failure at
  // eleven.
  for (int hour : {11, 12}) {
    ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, hour, 0, 0)));
    clock.Set(Local(2024, 5, 6, hour, 0, 0));
    ASSERT_TRUE(clock.AwaitSleepUntil(Local(2024, 5, 6, hour + 1, 0, 0)));
    // Lets both entries finish before the next hour, as a run still in progress would make its
    // next turn be skipped and spoil the counts.
    scheduler.WaitIdle();
  }
  auto all = rec.Jobs();
  EXPECT_EQ(std::count(all.begin(), all.end(), "disk"), 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), "report"), 2);
}

}  // namespace
}  // namespace service::jobs
