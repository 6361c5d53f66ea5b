#include "models/migrate.h"

#include <set>
#include <string>

#include "models/camera_computer_merge.h"
#include "models/camera_info.h"
#include "models/column.h"
#include "models/computer_info.h"
#include "models/daily_record.h"
#include "models/image.h"
#include "models/send_message_record.h"
#include "pkg/db/store.h"

namespace models {

namespace {

using tavlib::common::utils::Status;

// Creates `table` when missing, else adds the columns it lacks. Existing
// columns, their types and their rows are never touched.
void MigrateTable(db::Handle* h, const std::string& table, const Columns& columns) {
  std::set<std::string> have;
  Status s = h->Query("SELECT name FROM pragma_table_info(?)", {table}, [&](const db::Row& row) {
    have.insert(row.Text("name"));
    return Status::OK();
  });
  if (!s.ok()) return;

  if (have.empty()) {
    std::string sql = "CREATE TABLE `" + table + "` (";
    for (const auto& c : columns) {
      sql += '`';
      sql += c.Name;
      sql += "` ";
      sql += c.Type;
      sql += ',';
    }
    sql += "PRIMARY KEY (`uid`))";
    (void)h->Exec(sql);
    return;
  }
  for (const auto& c : columns) {
    if (have.count(c.Name) > 0) continue;
    (void)h->Exec("ALTER TABLE `" + table + "` ADD COLUMN `" + std::string(c.Name) + "` " + c.Type);
  }
}

}  // namespace

void Migrate() {
  if (db::Db == nullptr) return;
  // One transaction for the whole step: the log is synced once instead of
  // once per statement (a first start answers sooner), and a start cut off
  // half-way leaves the schema as it was. A statement that fails is undone
  // alone; the others still commit.
  auto tx = db::Db->Begin();
  db::Handle* h = tx.ok() ? static_cast<db::Handle*>(&*tx) : static_cast<db::Handle*>(db::Db);
  MigrateTable(h, CameraComputerMerge::TableName(), CameraComputerMerge::TableColumns());
  MigrateTable(h, CameraInfo::TableName(), CameraInfo::TableColumns());
  MigrateTable(h, ComputerInfo::TableName(), ComputerInfo::TableColumns());
  MigrateTable(h, DailyRecord::TableName(), DailyRecord::TableColumns());
  MigrateTable(h, Image::TableName(), Image::TableColumns());
  MigrateTable(h, SendMessageRecord::TableName(), SendMessageRecord::TableColumns());

  // Lookups of an entry's images and the work-log listing would otherwise scan
  // whole tables; image pruning walks the images by path (day folder, then the
  // seconds of the file name: oldest first) and checks folders against it.
  (void)h->Exec("CREATE INDEX IF NOT EXISTS idx_image_daily_record_uid ON image (daily_record_uid)");
  (void)h->Exec("CREATE INDEX IF NOT EXISTS idx_image_oss_image_url ON image (oss_image_url)");
  (void)h->Exec(
      "CREATE INDEX IF NOT EXISTS idx_daily_record_scope ON daily_record (tenant_id, shop_code, state, create_time)");
  if (tx.ok()) (void)tx->Commit();
}

}  // namespace models
