#include "models/daily_record.h"

#include <algorithm>

#include "models/record_sql.h"
#include "tavlib/common/utils/uuid.h"

namespace models {

namespace {

// The WHERE clause shared by the listing, the count and the export, with its
// bound values appended to `binds`.
std::string CommonSQL(const DailyRecord& scope, const DailyRecordListDTO& filter, std::vector<db::Value>* binds) {
  std::string where = "tenant_id = ? AND shop_code = ? AND state = 0";
  binds->emplace_back(scope.TenantID);
  binds->emplace_back(scope.ShopCode);
  if (!filter.StartTime.empty()) {
    // Stored times compare as text; an empty end bound matches nothing.
    where += " AND create_time BETWEEN ? AND ?";
    binds->emplace_back(filter.StartTime);
    binds->emplace_back(filter.EndTime);
  }
  if (!filter.QueryParams.empty()) {
    where += " AND (worker_id = ? OR content LIKE ? OR image_origin LIKE ?)";
    const std::string pattern = "%" + filter.QueryParams + "%";
    binds->emplace_back(filter.QueryParams);
    binds->emplace_back(pattern);
    binds->emplace_back(pattern);
  }
  return where;
}

}  // namespace

const Columns& DailyRecord::TableColumns() {
  static const Columns kColumns = {
      {"uid", "text"},
      {"tenant_id", "text"},
      {"shop_code", "text"},
      {"worker_id", "text"},
      {"content", "text"},
      {"state", "integer"},
      {"image_origin", "text"},
      {"trigger_condition", "text"},
      {"key_id", "text"},
      {"create_time", "timestamp"},
      {"checkout_time", "datetime"},
      {"is_upload", "integer"},
  };
  return kColumns;
}

DailyRecord DailyRecord::FromRow(const db::Row& row) {
  DailyRecord r;
  r.UID = row.Text("uid");
  r.TenantID = row.Text("tenant_id");
  r.ShopCode = row.Text("shop_code");
  r.WorkerID = row.Text("worker_id");
  r.Content = row.Text("content");
  r.State = static_cast<int32_t>(row.Int("state"));
  r.ImageOrigin = row.Text("image_origin");
  r.TriggerCondition = row.Text("trigger_condition");
  r.KeyID = row.Text("key_id");
  r.CreateTime = row.Time("create_time");
  r.CheckoutTime = row.Time("checkout_time");
  r.IsUpload = static_cast<int32_t>(row.Int("is_upload"));
  return r;
}

std::vector<db::Value> DailyRecord::Values() const {
  return {UID,
          TenantID,
          ShopCode,
          WorkerID,
          Content,
          int64_t{State},
          ImageOrigin,
          TriggerCondition,
          KeyID,
          db::TimeValue(CreateTime),
          db::TimeValue(CheckoutTime),
          int64_t{IsUpload}};
}

nlohmann::ordered_json DailyRecord::ToJson() const {
  nlohmann::ordered_json j;
  j["id"] = UID;
  j["tenantID"] = TenantID;
  j["shopCode"] = ShopCode;
  j["workerId"] = WorkerID;
  j["content"] = Content;
  j["state"] = State;
  j["imageOrigin"] = ImageOrigin;
  j["triggerCondition"] = TriggerCondition;
  j["keyID"] = KeyID;
  j["createTime"] = TimeJson(CreateTime);
  j["checkoutTime"] = TimeJson(CheckoutTime);
  j["isUpload"] = IsUpload;
  return j;
}

Result<std::string> DailyRecord::AddDailyRecord(const DailyRecordDTO& dto) const {
  const auto now = tavlib::common::utils::Now();
  auto uid = tavlib::common::utils::NewUUIDv4();
  if (!uid.ok()) return uid.status();

  DailyRecord row;
  row.UID = *uid;
  row.TenantID = TenantID;
  row.ShopCode = ShopCode;
  row.WorkerID = dto.WorkerID;
  row.Content = dto.Content;
  row.State = 0;
  row.ImageOrigin = dto.ImageOrigin;
  row.TriggerCondition = dto.TriggerCondition;
  row.KeyID = dto.KeyID;
  row.CreateTime = now;
  row.IsUpload = 0;
  Status s = InsertRow(Db, TableName(), TableColumns(), row.Values());
  if (!s.ok()) return s;
  return row.UID;
}

Result<std::vector<DailyRecordVO>> DailyRecord::GetDailyRecordList(const DailyRecordListDTO& filter) const {
  std::vector<db::Value> binds;
  std::string sql =
      "SELECT uid, create_time, image_origin, trigger_condition, worker_id, content, key_id FROM daily_record WHERE " +
      CommonSQL(*this, filter, &binds) + " ORDER BY create_time DESC LIMIT ? OFFSET ?";
  binds.emplace_back(int64_t{filter.Size});
  binds.emplace_back((int64_t{filter.Page} - 1) * int64_t{filter.Size});
  return SelectRows<DailyRecordVO>(Db, sql, binds);
}

Result<int64_t> DailyRecord::GetCount(const DailyRecordListDTO& filter) const {
  std::vector<db::Value> binds;
  std::string sql = "SELECT count(*) AS n FROM daily_record WHERE " + CommonSQL(*this, filter, &binds);
  int64_t n = 0;
  Status s = Db->Query(sql, binds, [&](const db::Row& row) {
    n = row.Int("n");
    return Status::OK();
  });
  if (!s.ok()) return s;
  return n;
}

Result<std::vector<DailyRecord>> DailyRecord::GetDailyRecordExcel(const DailyRecordListDTO& filter) const {
  std::vector<DailyRecord> out;
  Status s = ForEachDailyRecordExcel(filter, [&](const DailyRecord& r) {
    out.push_back(r);
    return Status::OK();
  });
  if (!s.ok()) return s;
  return out;
}

Status DailyRecord::ForEachDailyRecordExcel(const DailyRecordListDTO& filter,
                                            const std::function<Status(const DailyRecord&)>& on_row) const {
  std::vector<db::Value> binds;
  std::string sql = "SELECT " + ColumnList(TableColumns()) + " FROM daily_record WHERE " +
                    CommonSQL(*this, filter, &binds) + " ORDER BY create_time DESC";
  return Db->Query(sql, binds, [&](const db::Row& row) { return on_row(FromRow(row)); });
}

UnUploadRecords DailyRecord::GetUnUploadRecord() const {
  UnUploadRecords result;
  result.Failure = Db->Query("SELECT " + ColumnList(TableColumns()) +
                                 " FROM daily_record WHERE tenant_id = ? AND shop_code = ? AND is_upload = 0",
                             {TenantID, ShopCode}, [&](const db::Row& row) {
                               result.Records.push_back(FromRow(row));
                               return Status::OK();
                             });
  return result;
}

Result<std::vector<TaskDailyRecordVO>> DailyRecord::GetAllDailyRecord() const {
  return SelectRows<TaskDailyRecordVO>(Db, 
      "SELECT d.uid AS uid, i.file_key AS file_key, i.capacity AS capacity FROM daily_record d "
      "LEFT JOIN image i ON i.daily_record_uid = d.uid "
      "WHERE d.tenant_id = ? AND d.shop_code = ? AND d.state = 0 ORDER BY d.create_time ASC LIMIT 2000",
      {TenantID, ShopCode});
}

Status DailyRecord::UpdateDailyRecordState(const std::vector<std::string>& uids) const {
  if (uids.empty()) return Status::OK();
  const int per_statement = std::max(1, Db->MaxBoundParameters() - 2);
  for (size_t start = 0; start < uids.size(); start += per_statement) {
    const size_t end = std::min(uids.size(), start + per_statement);
    std::string sql = "UPDATE daily_record SET state = 1 WHERE tenant_id = ? AND shop_code = ? AND uid IN (";
    std::vector<db::Value> binds = {TenantID, ShopCode};
    for (size_t i = start; i < end; ++i) {
      sql += i == start ? "?" : ",?";
      binds.emplace_back(uids[i]);
    }
    sql += ")";
    Status s = Db->Exec(sql, binds);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status DailyRecord::UpdateDailyRecord(const DailyRecord& record) const {
  const Columns& columns = TableColumns();
  std::string sql = "UPDATE daily_record SET ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ',';
    sql += std::string(columns[i].Name) + "=?";
  }
  sql += " WHERE uid = ? AND tenant_id = ? AND shop_code = ?";
  std::vector<db::Value> binds = record.Values();
  binds.emplace_back(record.UID);
  binds.emplace_back(TenantID);
  binds.emplace_back(ShopCode);
  return Db->Exec(sql, binds);
}

Status DailyRecord::DeleteDailyRecord(const std::string& uid) const {
  return Db->Exec("DELETE FROM daily_record WHERE uid = ? AND tenant_id = ? AND shop_code = ?", {uid, TenantID, ShopCode});
}

Status DailyRecord::DeleteDailyRecords(const std::string& trigger_condition) const {
  return Db->Exec("DELETE FROM daily_record WHERE trigger_condition = ? AND tenant_id = ? AND shop_code = ?",
                  {trigger_condition, TenantID, ShopCode});
}

}  // namespace models
