/*
 * Runs the schema step on an empty store, on one with an older table and on one where a statement
 * must fail, then inspects what SQLite reports about the result. The fixture's own migration is
 * switched off, so that each test can first prepare the store as it needs. TableInfo reads a
 * table's columns in their stored order and checks on the way that they are nullable and have no
 * default. Rows already present, and columns the program does not know, must survive.
 */
#include "models/migrate.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "models/camera_info.h"
#include "store_fixture.h"

namespace models {
namespace {

using tavlib::common::utils::Status;

struct ColumnInfo {
  std::string name;
  std::string type;
  // SQLite gives the column's position within the primary key counting from 1, and 0 for a column
  // outside it.
  int64_t pk;
  bool operator==(const ColumnInfo&) const = default;
};

// The test library finds this operator by the argument's namespace and uses it to print both lists
// when they differ.
std::ostream& operator<<(std::ostream& os, const ColumnInfo& c) {
  return os << c.name << " " << c.type << " pk=" << c.pk;
}

class MigrateTest : public testing::StoreTest {
 protected:
  bool MigrateOnSetUp() const override { return false; }

  std::vector<ColumnInfo> TableInfo(const std::string& table) {
    std::vector<ColumnInfo> out;
    auto s = store_->Query("SELECT name, type, pk, \"notnull\" AS nn, dflt_value FROM pragma_table_info(?)", {table},
                           [&](const pkg::db::Row& row) {
                             // SQLite refuses to add a NOT NULL column without a default to an
                             // existing table, so nullable columns keep a new file and an upgraded
                             // one alike.
                             EXPECT_EQ(row.Int("nn"), 0) << row.Text("name");
                             EXPECT_TRUE(row.IsNull("dflt_value")) << row.Text("name");
                             // Newer SQLite reports the standard type names in upper case.
                             std::string type = row.Text("type");
                             // The cast matters because tolower is undefined for a negative char.
                             for (auto& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                             out.push_back({row.Text("name"), type, row.Int("pk")});
                             return Status::OK();
                           });
    EXPECT_TRUE(s.ok()) << s.message();
    return out;
  }
};

TEST_F(MigrateTest, NewFileGetsSixTablesWithExactColumns) {
  RunMigrate();
  const std::vector<std::pair<std::string, std::vector<ColumnInfo>>> want = {
      {"camera_computer_merge",
       {{"uid", "text", 1}, {"tenant_id", "text", 0}, {"shop_code", "text", 0}, {"computer_uuid", "text", 0},
        {"camera_uuid", "text", 0}, {"state", "integer", 0}}},
      {"camera_info",
       {{"uid", "text", 1}, {"tenant_id", "text", 0}, {"shop_code", "text", 0}, {"camera_ip", "text", 0},
        {"camera_sn", "text", 0}, {"camera_port", "text", 0}, {"login_name", "text", 0}, {"password", "text", 0},
        {"camera_name", "text", 0}, {"create_time", "timestamp", 0}, {"last_time", "timestamp", 0}}},
      {"computer_info",
       {{"uid", "text", 1}, {"tenant_id", "text", 0}, {"shop_code", "text", 0}, {"computer_sn", "text", 0},
        {"computer_name", "text", 0}}},
      {"daily_record",
       {{"uid", "text", 1}, {"tenant_id", "text", 0}, {"shop_code", "text", 0}, {"worker_id", "text", 0},
        {"content", "text", 0}, {"state", "integer", 0}, {"image_origin", "text", 0},
        {"trigger_condition", "text", 0}, {"key_id", "text", 0}, {"create_time", "timestamp", 0},
        {"checkout_time", "datetime", 0}, {"is_upload", "integer", 0}}},
      {"image",
       {{"uid", "text", 1}, {"file_key", "text", 0}, {"tenant_id", "text", 0}, {"shop_code", "text", 0},
        {"local_image_path", "text", 0}, {"oss_image_url", "text", 0}, {"capacity", "real", 0},
        {"daily_record_uid", "text", 0}, {"shooting_time", "text", 0}, {"image_content", "text", 0}}},
      {"send_message_record",
       {{"uid", "text", 1}, {"tenant_id", "text", 0}, {"shop_code", "text", 0}, {"content", "text", 0},
        {"message_type", "text", 0}, {"create_time", "timestamp", 0}}},
  };
  for (const auto& [table, columns] : want) EXPECT_EQ(TableInfo(table), columns) << table;
  // Counting the tables as well shows that nothing was created beyond the six compared above.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM sqlite_master WHERE type='table'"), 6);
  // The three lookup indexes, and nothing unique about them.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM sqlite_master WHERE type='index' AND sql IS NOT NULL AND "
                  "sql NOT LIKE '%UNIQUE%' AND tbl_name IN ('image','daily_record')"),
            3);
}

TEST_F(MigrateTest, OlderTableGainsMissingColumnAndKeepsRowsAndExtraColumns) {
  // This older form lacks last_time and has one extra column, so the step must add the first and
  // leave the second alone.
  Exec("CREATE TABLE camera_info (uid text, tenant_id text, shop_code text, camera_ip text, camera_sn text, "
       "camera_port text, login_name text, password text, camera_name text, create_time timestamp, "
       "legacy_note varchar(10), PRIMARY KEY (uid))");
  Exec("INSERT INTO camera_info (uid, tenant_id, shop_code, camera_sn, create_time, legacy_note) "
       "VALUES ('c1', '7', 'S1', 'SN1', '2021-06-01 09:30:15.1234567+08:00', 'kept')");
  RunMigrate();
  RunMigrate();  // a second start changes nothing

  auto info = TableInfo("camera_info");
  // Ten known columns, the extra one and the added one. SQLite appends a new column at the end, so
  // last_time stands after legacy_note here, and code must address columns by name and not by
  // position.
  ASSERT_EQ(info.size(), 12u);
  EXPECT_EQ(info[10], (ColumnInfo{"legacy_note", "varchar(10)", 0}));
  EXPECT_EQ(info[11], (ColumnInfo{"last_time", "timestamp", 0}));
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_info WHERE uid='c1' AND tenant_id='7' AND shop_code='S1' AND "
                  "camera_sn='SN1' AND create_time='2021-06-01 09:30:15.1234567+08:00' AND legacy_note='kept' AND "
                  "last_time IS NULL"),
            1);

  auto query = testing::On<CameraInfo>(store_.get());
  CameraInfo fresh;
  fresh.UID = "c2";
  fresh.CameraSN = "SN2";
  // Saving still works beside the extra column because the insert names its own columns; the
  // unknown one is simply left NULL.
  ASSERT_TRUE(query.SaveCamera(fresh).ok());
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_info WHERE uid='c2' AND legacy_note IS NULL"), 1);
}

// A statement that fails is reported, undone alone, and the rest of the step still lands.
TEST_F(MigrateTest, AFailingStatementIsReportedAndTheOtherTablesStillCommit) {
  // A view where the image table belongs: its columns cannot be added nor indexed.
  Exec("CREATE VIEW image AS SELECT 1 AS uid");
  tavlib::common::utils::Status s = Migrate(store_.get());
  // The failure has to reach the caller even though the rest of the work is kept.
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.message().empty());
  // Five of the six tables: the view is listed under its own type and does not count.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM sqlite_master WHERE type='table'"), 5);
  EXPECT_EQ(TableInfo("daily_record").size(), 12u);
  // Tables alone would not prove that the step went on to the end, so an index on another table is
  // checked too.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM sqlite_master WHERE name='idx_daily_record_scope'"), 1);

  EXPECT_FALSE(Migrate(nullptr).ok());  // no store at all
}

}  // namespace
}  // namespace models
