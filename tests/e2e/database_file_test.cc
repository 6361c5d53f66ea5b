// The database file as a backup sees it, after the service has stopped.

#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::ordered_json;

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

TEST(DatabaseFile, MainFileAloneHoldsTheLastEntryAfterTermination) {
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  // Another program with the database open (a viewer, a backup tool) keeps
  // the service's last connection from folding the log in on its own.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(f.proc.DbPath().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::unique_ptr<sqlite3, SqliteCloser> viewer(raw);
  ASSERT_EQ(sqlite3_exec(viewer.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);

  const Json body{{"workerId", "last"},    {"computerName", "Front-PC"}, {"imageDTOList", Json::array()},
                  {"operateType", "card"}, {"content", "gate"},          {"keyID", "k1"}};
  auto r = support::HttpRequest(f.port, "POST", "/api/v1/quellin/uploadImages", body.dump(), support::Identity());
  ASSERT_EQ(r.status, 200) << r.body;

  f.proc.Signal(SIGTERM);
  ASSERT_EQ(f.proc.Wait(), 0);
  EXPECT_TRUE(f.proc.WaitForLog("Server exiting"));

  // quellin.db copied without its -wal and -shm files.
  support::TempDir copy;
  std::filesystem::copy_file(f.proc.DbPath(), copy / "quellin.db");
  EXPECT_EQ(support::SqlValue(copy / "quellin.db", "SELECT group_concat(worker_id) FROM daily_record"), "last");
}

}  // namespace
