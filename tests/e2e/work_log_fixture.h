/*
 * Starts a service for each test and puts rows into its SQLite file from a second connection, so a
 * test can fix values such as creation times and states itself. The configuration is settled while
 * the fixture is constructed, and SetUp then holds the test back until the tables exist. After
 * that a test adds entries and their images, and sends requests to the same service to see how it
 * reports them.
 */
#pragma once

// Shared by the work-log listing and export end-to-end tests: a running
// service whose entries are written straight into its database file.

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"

namespace quellin_test {

using Json = nlohmann::ordered_json;

struct Entry {
  std::string uid;
  std::string create_time;  // stored text form
  std::string worker_id = "w";
  std::string content = "c";
  std::string image_origin = "PC/cam1";
  std::string shop_code = "S1";
  int state = 0;
  std::string trigger_condition = "刷卡";
  std::string key_id = "K1";
};

class WorkLogTest : public ::testing::Test {
 protected:
  static constexpr const char* kLocalIp = "192.168.1.20";

  WorkLogTest() : WorkLogTest(nullptr) {}
  // `tweak` changes the configuration further before the service starts.
  explicit WorkLogTest(const std::function<void(Json&)>& tweak)
      : f_([tweak](Json& c) {
          // Set before `tweak` runs, so a test can still replace or erase it.
          c["LocalIp"] = kLocalIp;
          if (tweak) tweak(c);
        }) {}

  void SetUp() override {
    ASSERT_TRUE(f_.started) << f_.proc.Stderr();
    // The schema step runs beside start-up; wait for the two tables used here.
    for (int i = 0; i < 500; ++i) {
      // Both names must be there, hence "2"; 500 tries 10 ms apart give the schema step at least 5
      // s.
      if (support::SqlValue(f_.proc.DbPath(), "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                                              "('daily_record','image')") == "2")
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "tables never appeared";
  }

  // Binds all `texts` first, then all `ints`, so the SQL must have its text placeholders before
  // its integer ones. In Add, eight texts take 1 to 8 and the state takes 9.
  void Insert(const std::string& sql, const std::vector<std::string>& texts, const std::vector<int>& ints = {}) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a wrong path fails here instead of making an empty database.
    ASSERT_EQ(sqlite3_open_v2(f_.proc.DbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The running service may hold the write lock; wait up to 10 s for it rather than fail at
    // once.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int i = 1;
    for (const std::string& t : texts) sqlite3_bind_text(st, i++, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    for (int v : ints) sqlite3_bind_int(st, i++, v);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }

  void Add(const Entry& e) {
    Insert("INSERT INTO daily_record (uid, tenant_id, shop_code, worker_id, content, image_origin, "
           "trigger_condition, key_id, create_time, state, is_upload) VALUES (?,'1',?,?,?,?,?,?,?,?,0)",
           {e.uid, e.shop_code, e.worker_id, e.content, e.image_origin, e.trigger_condition, e.key_id, e.create_time},
           {e.state});
  }

  void AddImage(const std::string& record_uid, const std::string& path, const std::string& shooting_time,
                const std::string& content) {
    // The uid joins record and path: "r1" and "/a.jpg" give "r1/a.jpg", so two entries can share a
    // path. The shop stays S1 whatever the entry's own.
    Insert("INSERT INTO image (uid, file_key, tenant_id, shop_code, oss_image_url, capacity, daily_record_uid, "
           "shooting_time, image_content) VALUES (?, ?, '1', 'S1', ?, 0.5, ?, ?, ?)",
           {record_uid + path, path, path, record_uid, shooting_time, content});
  }

  support::HttpResponse Post(const std::string& route, const std::string& body,
                             const support::Headers& headers = support::Identity()) {
    return support::HttpRequest(f_.port, "POST", route, body, headers);
  }

  support::ServiceFixture f_;
};

}  // namespace quellin_test
