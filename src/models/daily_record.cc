/*
 * Runs the SQL for work-log entries on Db, each statement tied to the TenantID and ShopCode of the
 * object it is called on. The listing, the count, the day counts and the export take their WHERE
 * clause from one helper, so the same filter selects the same entries in each. Fields() names the
 * columns for inserts, updates and full-row reads. UpdateDailyRecordState only hides entries: they
 * leave those filtered queries but stay in the table, where the upload query still finds them,
 * while the two delete methods remove rows for good.
 */
#include "models/daily_record.h"

#include <algorithm>

#include "models/record_sql.h"
#include "tavlib/common/utils/uuid.h"

namespace models {

namespace {

// The WHERE clause shared by the listing, the count and the export, with its
// bound values appended to `binds`.
std::string CommonSQL(const DailyRecord& scope, const DailyRecordListDTO& filter, std::vector<pkg::db::Value>* binds) {
  // The clause always starts with these three conditions, so callers can put it straight after
  // WHERE. Values go into `binds` in the order of their question marks; a caller with placeholders
  // after the clause must append its own values after this call.
  std::string where = "tenant_id = ? AND shop_code = ? AND state = 0";
  binds->emplace_back(scope.TenantID);
  binds->emplace_back(scope.ShopCode);
  // StartTime alone switches the time filter on, so an EndTime without it is ignored. BETWEEN
  // includes both bounds.
  if (!filter.StartTime.empty()) {
    // Stored times compare as text; an empty end bound matches nothing.
    where += " AND create_time BETWEEN ? AND ?";
    binds->emplace_back(filter.StartTime);
    binds->emplace_back(filter.EndTime);
  }
  // The search text must equal the whole worker_id but may stand anywhere in content or
  // image_origin. Its three placeholders need three values: the plain text first, then the pattern
  // twice.
  if (!filter.QueryParams.empty()) {
    where += " AND (worker_id = ? OR content LIKE ? OR image_origin LIKE ?)";
    const std::string pattern = "%" + filter.QueryParams + "%";
    binds->emplace_back(filter.QueryParams);
    binds->emplace_back(pattern);
    binds->emplace_back(pattern);
  }
  // Commas around both sides make only whole names match. For "PC1/cam1,cam12" the searched list
  // is ",cam1,cam12,", where ",cam1," is found but ",cam," is not. Without a "/" instr gives 0, so
  // substr starts at 1 and the whole text is taken as the list.
  if (!filter.CameraName.empty()) {
    // One whole name of the comma list after the computer's "/".
    where += " AND instr(',' || substr(image_origin, instr(image_origin, '/') + 1) || ',', ',' || ? || ',') > 0";
    binds->emplace_back(filter.CameraName);
  }
  return where;
}

}  // namespace

FieldTable<DailyRecord> DailyRecord::Fields() {
  // Inserts and updates pair these columns with the values by position, and both come from this
  // table. A new column therefore needs just one entry here, while a member without an entry, such
  // as Db, is neither stored nor read.
  static constexpr Field<DailyRecord> kFields[] = {
      {"uid", "text", "id", &DailyRecord::UID},
      {"tenant_id", "text", "tenantID", &DailyRecord::TenantID},
      {"shop_code", "text", "shopCode", &DailyRecord::ShopCode},
      {"worker_id", "text", "workerId", &DailyRecord::WorkerID},
      {"content", "text", "content", &DailyRecord::Content},
      {"state", "integer", "state", &DailyRecord::State},
      {"image_origin", "text", "imageOrigin", &DailyRecord::ImageOrigin},
      {"trigger_condition", "text", "triggerCondition", &DailyRecord::TriggerCondition},
      {"key_id", "text", "keyID", &DailyRecord::KeyID},
      {"create_time", "timestamp", "createTime", &DailyRecord::CreateTime},
      {"checkout_time", "datetime", "checkoutTime", &DailyRecord::CheckoutTime},
      {"is_upload", "integer", "isUpload", &DailyRecord::IsUpload},
  };
  return kFields;
}

Result<std::string> DailyRecord::AddDailyRecord(const DailyRecordDTO& dto) const {
  const auto now = tavlib::common::utils::Now();
  auto uid = tavlib::common::utils::NewUUIDv4();
  // A failure to make the uid ends the call before anything is written.
  if (!uid.ok()) return uid.status();

  DailyRecord row;
  // Copies just the DailyRecordDTO part. The members set below come from this object or are fixed
  // for a new entry, so a caller cannot choose them; CheckoutTime stays unset.
  static_cast<DailyRecordDTO&>(row) = dto;
  row.UID = *uid;
  row.TenantID = TenantID;
  row.ShopCode = ShopCode;
  row.State = 0;
  row.CreateTime = now;
  row.IsUpload = 0;
  // Uses this object's Db, since the Db of `row` is never set.
  Status s = InsertRow(Db, TableName(), TableColumns(), row.Values());
  if (!s.ok()) return s;
  return row.UID;
}

Result<std::vector<DailyRecordVO>> DailyRecord::GetDailyRecordList(const DailyRecordListDTO& filter) const {
  std::vector<pkg::db::Value> binds;
  // CommonSQL fills `binds` while the text is built, so the LIMIT and OFFSET values have to be
  // appended afterwards.
  std::string sql =
      "SELECT " + ColumnList(ColumnsOf(DailyRecordVO::Fields())) + " FROM daily_record WHERE " +
      CommonSQL(*this, filter, &binds) + " ORDER BY create_time DESC LIMIT ? OFFSET ?";
  binds.emplace_back(int64_t{filter.Size});
  // Pages count from 1: page 3 with size 20 skips (3 - 1) * 20 = 40 entries. The factors are
  // widened first so that the product cannot overflow 32 bits.
  binds.emplace_back((int64_t{filter.Page} - 1) * int64_t{filter.Size});
  return SelectRows<DailyRecordVO>(Db, sql, binds);
}

Result<int64_t> DailyRecord::GetCount(const DailyRecordListDTO& filter) const {
  // Page and Size take no part here, so the number covers all pages, and each page of one filter
  // produces the same text and values.
  std::vector<pkg::db::Value> binds;
  std::string sql = "SELECT count(*) AS n FROM daily_record WHERE " + CommonSQL(*this, filter, &binds);
  // Paging through the log asks for the same count page after page: the
  // store answers it again while nothing was committed in between.
  return Db->Count(sql, binds);
}

Result<std::vector<DayCount>> DailyRecord::GetDayCounts(const DailyRecordListDTO& filter) const {
  std::vector<pkg::db::Value> binds;
  // The first ten characters of the stored time are its day, taken as written with no time zone
  // conversion. LIMIT applies after grouping, so it cuts off the oldest days and never part of a
  // day's count.
  std::string sql = "SELECT substr(create_time, 1, 10) AS day, count(*) AS n FROM daily_record WHERE " +
                    CommonSQL(*this, filter, &binds) + " GROUP BY day ORDER BY day DESC LIMIT ?";
  binds.emplace_back(int64_t{kMaxDayCounts});
  std::vector<DayCount> out;
  Status s = Db->Query(sql, binds, [&](const pkg::db::Row& row) {
    out.push_back({row.Text("day"), row.Int("n")});
    return Status::OK();
  });
  if (!s.ok()) return s;
  return out;
}

Result<std::vector<std::string>> DailyRecord::GetImageOrigins() const {
  std::vector<std::string> out;
  // DISTINCT compares the whole origin text, so "PC1/cam1" and "PC1/cam1,cam2" are two results.
  // Without an ORDER BY, which origins remain when the limit is reached is not defined.
  Status s = Db->Query("SELECT DISTINCT image_origin AS o FROM daily_record WHERE tenant_id = ? AND shop_code = ? "
                       "AND state = 0 AND image_origin IS NOT NULL LIMIT ?",
                       {TenantID, ShopCode, int64_t{kMaxImageOrigins}}, [&](const pkg::db::Row& row) {
                         out.push_back(row.Text("o"));
                         return Status::OK();
                       });
  if (!s.ok()) return s;
  return out;
}

Result<std::vector<DailyRecord>> DailyRecord::GetDailyRecordExcel(const DailyRecordListDTO& filter) const {
  std::vector<DailyRecord> out;
  // Collects what the streaming form yields, so both give the same rows in the same order. On
  // failure the rows gathered so far are dropped.
  Status s = ForEachDailyRecordExcel(filter, [&](const DailyRecord& r) {
    out.push_back(r);
    return Status::OK();
  });
  if (!s.ok()) return s;
  return out;
}

Status DailyRecord::ForEachDailyRecordExcel(const DailyRecordListDTO& filter,
                                            const std::function<Status(const DailyRecord&)>& on_row) const {
  std::vector<pkg::db::Value> binds;
  std::string sql = "SELECT " + ColumnList(TableColumns()) + " FROM daily_record WHERE " +
                    CommonSQL(*this, filter, &binds) + " ORDER BY create_time DESC";
  // The status of on_row becomes the status of the row callback, which is how a caller's failure
  // reaches Query. Each record lives only for the duration of its call, so on_row must copy what
  // it wants to keep.
  return Db->Query(sql, binds, [&](const pkg::db::Row& row) { return on_row(FromRow(row)); });
}

UnUploadRecords DailyRecord::GetUnUploadRecord() const {
  UnUploadRecords result;
  // There is no condition on state, so hidden entries are still returned for upload.
  result.Failure = Db->Query("SELECT " + ColumnList(TableColumns()) +
                                 " FROM daily_record WHERE tenant_id = ? AND shop_code = ? AND is_upload = 0",
                             {TenantID, ShopCode}, [&](const pkg::db::Row& row) {
                               result.Records.push_back(FromRow(row));
                               return Status::OK();
                             });
  return result;
}

Result<std::vector<TaskDailyRecordVO>> DailyRecord::GetAllDailyRecord() const {
  // An entry with three images gives three rows, and one without images gives a single row with
  // NULL file_key and capacity. The limit counts these joined rows, not entries, so the last entry
  // may come with only some of its images.
  return SelectRows<TaskDailyRecordVO>(Db, 
      "SELECT d.uid AS uid, i.file_key AS file_key, i.capacity AS capacity FROM daily_record d "
      "LEFT JOIN image i ON i.daily_record_uid = d.uid "
      "WHERE d.tenant_id = ? AND d.shop_code = ? AND d.state = 0 ORDER BY d.create_time ASC LIMIT 2000",
      {TenantID, ShopCode});
}

Status DailyRecord::UpdateDailyRecordState(const std::vector<std::string>& uids) const {
  if (uids.empty()) return Status::OK();
  // Two parameters are kept for the tenant and shop. With a limit of 999, a statement takes 997
  // uids, so 2000 uids need three statements of 997, 997 and 6. The minimum of 1 keeps the loop
  // moving forward.
  const int per_statement = std::max(1, Db->MaxBoundParameters() - 2);
  for (size_t start = 0; start < uids.size(); start += per_statement) {
    const size_t end = std::min(uids.size(), start + per_statement);
    std::vector<pkg::db::Value> binds = {TenantID, ShopCode};
    binds.insert(binds.end(), uids.begin() + start, uids.begin() + end);
    Status s = Db->Exec("UPDATE daily_record SET state = 1 WHERE tenant_id = ? AND shop_code = ? AND uid IN (" +
                            Placeholders(end - start) + ")",
                        binds);
    // Batches that ran before a failure are not undone here; they form one unit only when Db is a
    // transaction.
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status DailyRecord::UpdateDailyRecord(const DailyRecord& record) const {
  const std::string sql =
      "UPDATE daily_record SET " + AssignmentList(TableColumns()) + " WHERE uid = ? AND tenant_id = ? AND shop_code = ?";
  // The SET values come first, in column order, then the three for WHERE. Every column is written
  // from `record`, so it should be a fully read entry: a member left at its default replaces the
  // stored value. The row is looked up by this object's tenant and shop, not by those in `record`.
  std::vector<pkg::db::Value> binds = record.Values();
  binds.emplace_back(record.UID);
  binds.emplace_back(TenantID);
  binds.emplace_back(ShopCode);
  return Db->Exec(sql, binds);
}

Status DailyRecord::DeleteDailyRecord(const std::string& uid) const {
  return Db->Exec("DELETE FROM daily_record WHERE uid = ? AND tenant_id = ? AND shop_code = ?", {uid, TenantID, ShopCode});
}

Status DailyRecord::DeleteDailyRecords(const std::string& trigger_condition) const {
  // Matches the condition as a whole text and does not look at state or is_upload, so hidden and
  // not yet uploaded entries go too.
  return Db->Exec("DELETE FROM daily_record WHERE trigger_condition = ? AND tenant_id = ? AND shop_code = ?",
                  {trigger_condition, TenantID, ShopCode});
}

}  // namespace models
