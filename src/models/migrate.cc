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
#include "tavlib/common/log/logger.h"

namespace models {

namespace {

using tavlib::common::utils::Status;

// Keeps the first failure in `first`.
void Keep(Status s, Status& first) {
  if (!s.ok() && first.ok()) first = std::move(s);
}

// Logs a failure of the schema step where it happens and keeps the first.
void Note(Status s, Status& first) {
  if (s.ok()) return;
  tavlib::common::log::Logger.Error("schema step: " + s.message());
  Keep(std::move(s), first);
}

// Creates `table` when missing, else adds the columns it lacks. Existing
// columns, their types and their rows are never touched.
Status MigrateTable(pkg::db::Handle* h, const std::string& table, const Columns& columns) {
  Status first = Status::OK();
  std::set<std::string> have;
  Status s = h->Query("SELECT name FROM pragma_table_info(?)", {table}, [&](const pkg::db::Row& row) {
    have.insert(row.Text("name"));
    return Status::OK();
  });
  if (!s.ok()) {
    Note(std::move(s), first);
    return first;
  }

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
    Note(h->Exec(sql), first);
    return first;
  }
  for (const auto& c : columns) {
    if (have.count(c.Name) > 0) continue;
    Note(h->Exec("ALTER TABLE `" + table + "` ADD COLUMN `" + std::string(c.Name) + "` " + c.Type), first);
  }
  return first;
}

}  // namespace

Status Migrate(pkg::db::Store* store) {
  Status first = Status::OK();
  if (store == nullptr) {
    Note(Status::Error("no store open"), first);
    return first;
  }
  // One transaction for the whole step: the log is synced once instead of
  // once per statement (a first start answers sooner), and a start cut off
  // half-way leaves the schema as it was. A statement that fails is undone
  // alone; the others still commit.
  auto tx = store->Begin();
  // Without one the statements still run, each committed alone.
  if (!tx.ok()) tavlib::common::log::Logger.Error("schema step: " + tx.message());
  pkg::db::Handle* h = tx.ok() ? static_cast<pkg::db::Handle*>(&*tx) : static_cast<pkg::db::Handle*>(store);
  Keep(MigrateTable(h, CameraComputerMerge::TableName(), CameraComputerMerge::TableColumns()), first);
  Keep(MigrateTable(h, CameraInfo::TableName(), CameraInfo::TableColumns()), first);
  Keep(MigrateTable(h, ComputerInfo::TableName(), ComputerInfo::TableColumns()), first);
  Keep(MigrateTable(h, DailyRecord::TableName(), DailyRecord::TableColumns()), first);
  Keep(MigrateTable(h, Image::TableName(), Image::TableColumns()), first);
  Keep(MigrateTable(h, SendMessageRecord::TableName(), SendMessageRecord::TableColumns()), first);

  // Lookups of an entry's images and the work-log listing would otherwise scan
  // whole tables; image pruning walks the images by path (day folder, then the
  // seconds of the file name: oldest first) and checks folders against it.
  Note(h->Exec("CREATE INDEX IF NOT EXISTS idx_image_daily_record_uid ON image (daily_record_uid)"), first);
  Note(h->Exec("CREATE INDEX IF NOT EXISTS idx_image_oss_image_url ON image (oss_image_url)"), first);
  Note(h->Exec("CREATE INDEX IF NOT EXISTS idx_daily_record_scope ON daily_record (tenant_id, shop_code, state, "
               "create_time)"),
       first);
  if (tx.ok()) Note(tx->Commit(), first);
  return first;
}

}  // namespace models
