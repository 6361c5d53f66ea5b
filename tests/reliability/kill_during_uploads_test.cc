// A power cut in the middle of uploads, as near as a test can get: the
// service is killed with SIGKILL at a random moment while clients upload, 20
// times. After every restart the database passes its integrity check and
// every upload that had been answered with success is there with all its
// image rows and files.

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/upload_load.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(KillDuringUploads, AcknowledgedUploadsSurviveSigkill) {
  constexpr int kRounds = 20;
  constexpr int kClients = 8;
  support::TempDir dir;
  const std::string db = dir / "quellin.db";
  const std::string images = dir / "images";
  std::filesystem::create_directories(images);  // without it images are skipped, not stored
  std::vector<std::string> acknowledged;  // over every round
  std::mt19937 rng(std::random_device{}());

  for (int round = 0; round <= kRounds; ++round) {
    support::ServiceProcess proc(dir.path());
    const int port = support::FreePort();
    proc.WriteConfig(support::TestConfig(dir.path(), port));
    ASSERT_TRUE(proc.Start()) << round;
    ASSERT_TRUE(proc.WaitListening(port)) << round << proc.Stderr();
    ASSERT_TRUE(reliability::TablesReady(db)) << round;

    ASSERT_EQ(support::SqlValue(db, "PRAGMA integrity_check"), "ok") << "after kill " << round;
    for (const auto& worker : acknowledged) ASSERT_EQ(reliability::EntryProblem(db, images, worker), "");
    if (round == kRounds) break;

    std::atomic<bool> stop{false};
    std::mutex mu;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        for (int i = 0; !stop; ++i) {
          std::string worker = "r" + std::to_string(round) + "-c" + std::to_string(c) + "-" + std::to_string(i);
          auto r = reliability::Upload(port, worker);
          if (reliability::Acknowledged(r)) {
            std::lock_guard<std::mutex> lock(mu);
            acknowledged.push_back(worker);
          } else if (r.status == 0) {
            return;  // the service is gone
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 400)(rng)));
    proc.Signal(SIGKILL);
    stop = true;
    for (auto& t : clients) t.join();
    EXPECT_EQ(proc.Wait(5s), 128 + SIGKILL);
  }
  // The kills hit while uploads were going on, not only between them.
  EXPECT_GT(acknowledged.size(), static_cast<size_t>(kRounds));
}

}  // namespace
