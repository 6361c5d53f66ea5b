// Many client programs uploading at once: every upload is answered with
// success and exactly that many entries, image rows and files exist.
//
// The full run is 10,000 uploads from 32 clients. CI runs 2,000 (set
// QUELLIN_RELIABILITY_UPLOADS=10000 for the full count).

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/upload_load.h"
#include "support/service_process.h"

namespace {

int UploadCount() {
  const char* v = std::getenv("QUELLIN_RELIABILITY_UPLOADS");
  int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : 2000;
}

TEST(ConcurrentUploads, EveryUploadFromManyClientsIsStoredOnce) {
  constexpr int kClients = 32;
  const int total = UploadCount();
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  ASSERT_TRUE(reliability::TablesReady(f.proc.DbPath()));

  std::atomic<int> next{0};
  std::atomic<int> acknowledged{0};
  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int i = next++; i < total; i = next++) {
        auto r = reliability::Upload(f.port, "w-" + std::to_string(i));
        if (reliability::Acknowledged(r)) {
          ++acknowledged;
        } else {
          std::lock_guard<std::mutex> lock(mu);
          if (failures.size() < 5) failures.push_back(std::to_string(r.status) + " " + r.error + " " + r.body);
        }
      }
    });
  }
  for (auto& t : clients) t.join();

  EXPECT_EQ(acknowledged.load(), total) << (failures.empty() ? "" : failures.front());
  const std::string db = f.proc.DbPath();
  EXPECT_EQ(support::SqlValue(db, "SELECT count(*) FROM daily_record"), std::to_string(total));
  EXPECT_EQ(support::SqlValue(db, "SELECT count(DISTINCT worker_id) FROM daily_record"), std::to_string(total));
  EXPECT_EQ(support::SqlValue(db, "SELECT count(*) FROM image"),
            std::to_string(total * reliability::kImagesPerUpload));
  EXPECT_EQ(support::SqlValue(db, "SELECT count(DISTINCT oss_image_url) FROM image"),
            std::to_string(total * reliability::kImagesPerUpload));
  EXPECT_EQ(reliability::CountFiles(f.dir / "images"), static_cast<size_t>(total * reliability::kImagesPerUpload));
  // A sample of entries holds the very bytes that were sent.
  for (int i = 0; i < total; i += total / 10 + 1)
    EXPECT_EQ(reliability::EntryProblem(db, f.dir / "images", "w-" + std::to_string(i)), "");
  EXPECT_TRUE(f.proc.Running());
}

}  // namespace
