/*
 * Finds image rows by path or by entry and deletes them singly, with no tenant or shop condition.
 * A caller can walk the rows in path order, decide from the joined entry data, then remove rows by
 * uid. Only the database is touched here; the files themselves are left to the caller.
 */
#include "models/image_retention.h"

namespace models {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

Result<std::vector<RetentionCandidate>> ImagesInPathOrder(pkg::db::Handle* h, const std::string& after, int limit) {
  std::vector<RetentionCandidate> out;
  // The LEFT JOIN keeps images whose entry no longer exists. To walk all rows, pass the last path
  // received as the next `after`; this also works when rows before it were deleted in between,
  // which an offset would not.
  Status s = h->Query(
      "SELECT i.uid AS image_uid, i.oss_image_url, i.daily_record_uid, d.uid AS entry_uid, d.create_time, "
      "d.is_upload FROM image i LEFT JOIN daily_record d ON d.uid = i.daily_record_uid "
      "WHERE i.oss_image_url > ? ORDER BY i.oss_image_url LIMIT ?",
      {after, static_cast<int64_t>(limit)}, [&](const pkg::db::Row& row) {
        RetentionCandidate c;
        c.ImageUID = row.Text("image_uid");
        c.OssImageURL = row.Text("oss_image_url");
        c.DailyRecordUID = row.Text("daily_record_uid");
        // entry_uid is NULL only when the join found no entry. Check HasEntry before relying on
        // CreateTime or IsUpload, which then hold no entry's data.
        c.HasEntry = !row.IsNull("entry_uid");
        c.CreateTime = row.Time("create_time");
        c.IsUpload = row.Int("is_upload");
        out.push_back(std::move(c));
        return Status::OK();
      });
  if (!s.ok()) return s;
  return out;
}

Result<std::vector<ImageFileRow>> ImageFilesOfEntry(pkg::db::Handle* h, const std::string& daily_record_uid) {
  std::vector<ImageFileRow> out;
  Status s = h->Query("SELECT uid, oss_image_url FROM image WHERE daily_record_uid = ?", {daily_record_uid},
                      [&](const pkg::db::Row& row) {
                        out.push_back({row.Text("uid"), row.Text("oss_image_url")});
                        return Status::OK();
                      });
  if (!s.ok()) return s;
  return out;
}

Result<std::vector<std::string>> ImagePathsInRange(pkg::db::Handle* h, const std::string& from, const std::string& to) {
  std::vector<std::string> out;
  // The range includes `from` but not `to`, so adjoining ranges never return the same row twice.
  Status s = h->Query("SELECT oss_image_url FROM image WHERE oss_image_url >= ? AND oss_image_url < ?", {from, to},
                      [&](const pkg::db::Row& row) {
                        out.push_back(row.Text("oss_image_url"));
                        return Status::OK();
                      });
  if (!s.ok()) return s;
  return out;
}

Result<bool> ImagePathInUse(pkg::db::Handle* h, const std::string& path) {
  bool found = false;
  // One row is enough for the answer, hence the LIMIT. Rows of any tenant count, so a path shared
  // between tenants is still reported as in use.
  Status s = h->Query("SELECT 1 AS found FROM image WHERE oss_image_url = ? LIMIT 1", {path}, [&](const pkg::db::Row&) {
    found = true;
    return Status::OK();
  });
  if (!s.ok()) return s;
  return found;
}

Result<bool> DeleteImageRow(pkg::db::Handle* h, const std::string& uid) {
  int64_t changes = 0;
  Status s = h->Exec("DELETE FROM image WHERE uid = ?", {uid}, &changes);
  if (!s.ok()) return s;
  // False means that no row had this uid, which is not an error; a failed statement has already
  // returned its status above.
  return changes > 0;
}

}  // namespace models
