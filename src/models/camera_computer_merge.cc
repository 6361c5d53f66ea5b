/*
 * Stores, lists, counts and removes the bindings between cameras and computers, with the values
 * passed as bound parameters. Both ways of adding first look for the uid of a stored binding, then
 * insert under a new uid or upsert under the one found. Adding takes tenant and shop from the
 * passed records, while deleting, listing and counting take them from the query object.
 */
#include "models/camera_computer_merge.h"

#include <unordered_map>

#include "models/record_sql.h"
#include "tavlib/common/utils/uuid.h"

namespace models {

FieldTable<CameraComputerMerge> CameraComputerMerge::Fields() {
  static constexpr Field<CameraComputerMerge> kFields[] = {
      {"uid", "text", "uid", &CameraComputerMerge::UID},
      {"tenant_id", "text", "tenantID", &CameraComputerMerge::TenantID},
      {"shop_code", "text", "shopCode", &CameraComputerMerge::ShopCode},
      {"computer_uuid", "text", "computerUUID", &CameraComputerMerge::ComputerUUID},
      {"camera_uuid", "text", "cameraUUID", &CameraComputerMerge::CameraUUID},
      {"state", "integer", "state", &CameraComputerMerge::State},
  };
  return kFields;
}

Status CameraComputerMerge::AddCameraComputerMerge(CameraComputerMerge& merge) const {
  // The lookup uses the binding's own identity; a failed read counts as "none".
  std::string found_uid;
  // The four conditions together identify a binding, so the same camera on a second computer is a
  // separate row. Without a match the callback does not run and found_uid stays empty.
  Status read = Db->Query(
      "SELECT uid FROM camera_computer_merge WHERE camera_uuid = ? AND computer_uuid=? AND tenant_id=? AND "
      "shop_code=? LIMIT 1",
      {merge.CameraUUID, merge.ComputerUUID, merge.TenantID, merge.ShopCode}, [&](const pkg::db::Row& row) {
        found_uid = row.Text("uid");
        return Status::OK();
      });
  // The callback may have stored a uid before the read failed; clearing it sends the binding down
  // the insert path.
  if (!read.ok()) found_uid.clear();

  if (found_uid.empty()) {
    auto uid = tavlib::common::utils::NewUUIDv4();
    if (!uid.ok()) return uid.status();
    // The uid must be set before Values() is called, or the row would be written without it. It
    // stays in `merge` even when the insert fails.
    merge.UID = *uid;
    return InsertRow(Db, TableName(), TableColumns(), merge.Values());
  }
  // Replaces whatever uid the caller put there. The other identity columns already match the
  // stored row, so State is the one column this upsert can change.
  merge.UID = found_uid;
  return UpsertByUID(Db, TableName(), TableColumns(), merge.Values(), merge.TenantID, merge.ShopCode);
}

Status CameraComputerMerge::AddCameraComputerMerges(std::vector<CameraComputerMerge>& merges) const {
  if (merges.empty()) return Status::OK();
  // The first element supplies computer, tenant and shop for the single read, and the loop then
  // matches by camera alone. An element of another computer would therefore be matched against the
  // wrong bindings.
  const CameraComputerMerge& first = merges.front();
  // camera uuid -> uid of its first binding in store order, as LIMIT 1 finds it.
  std::unordered_map<std::string, std::string> stored;
  Status read = Db->Query(
      "SELECT camera_uuid, uid FROM camera_computer_merge WHERE computer_uuid=? AND tenant_id=? AND shop_code=?",
      {first.ComputerUUID, first.TenantID, first.ShopCode}, [&](const pkg::db::Row& row) {
        // emplace does not replace an existing key, so with two rows for one camera the first uid
        // read is kept.
        stored.emplace(row.Text("camera_uuid"), row.Text("uid"));
        return Status::OK();
      });
  if (!read.ok()) stored.clear();  // a failed read counts as "none"
  // The first failure ends the loop; rows written before it stay unless Db is a transaction that
  // the caller rolls back.
  for (CameraComputerMerge& merge : merges) {
    auto it = stored.find(merge.CameraUUID);
    // A stored row with an empty uid counts as not found, just as an empty found_uid does in the
    // single add.
    if (it == stored.end() || it->second.empty()) {
      auto uid = tavlib::common::utils::NewUUIDv4();
      if (!uid.ok()) return uid.status();
      merge.UID = *uid;
      if (Status s = InsertRow(Db, TableName(), TableColumns(), merge.Values()); !s.ok()) return s;
      // Lets a camera repeated in the list find the row just inserted: for A, A with nothing
      // stored, the first A is inserted and the second upserts the same uid.
      if (it == stored.end()) stored.emplace(merge.CameraUUID, merge.UID);
      continue;
    }
    merge.UID = it->second;
    if (Status s = UpsertByUID(Db, TableName(), TableColumns(), merge.Values(), merge.TenantID, merge.ShopCode); !s.ok()) return s;
  }
  return Status::OK();
}

Status CameraComputerMerge::DeleteCameraComputerMerge(const std::string& camera_uuid,
                                                      const std::string& computer_uuid) const {
  return Db->Exec(
      "DELETE FROM camera_computer_merge WHERE camera_uuid = ? AND computer_uuid = ? AND tenant_id=? AND shop_code=?",
      {camera_uuid, computer_uuid, TenantID, ShopCode});
}

Result<std::vector<CameraInfoVO>> CameraComputerMerge::GetCameraComputerMerge(const std::string& computer_uuid) const {
  // The aliases must equal the column names in CameraInfoVO::Fields. The inner joins drop a
  // binding whose camera or computer row no longer exists, and state comes from the binding, not
  // the camera.
  return SelectRows<CameraInfoVO>(Db, 
      "SELECT c.camera_sn AS cameraSN, c.uid AS cameraUUID, co.uid AS computerUUID, c.camera_ip AS camera_ip, "
      "c.camera_port AS camera_port, c.login_name AS login_name, c.password AS password, "
      "c.camera_name AS camera_name, cc.state AS state "
      "FROM camera_computer_merge cc "
      "INNER JOIN camera_info c ON c.uid = cc.camera_uuid "
      "INNER JOIN computer_info co ON co.uid = cc.computer_uuid "
      "WHERE cc.tenant_id = ? AND cc.shop_code = ? AND co.uid = ? "
      // A binding may name any uid; only rows of its own shop are shown through it.
      "AND c.tenant_id = cc.tenant_id AND c.shop_code = cc.shop_code "
      "AND co.tenant_id = cc.tenant_id AND co.shop_code = cc.shop_code",
      {TenantID, ShopCode, computer_uuid});
}

Result<int64_t> CameraComputerMerge::GetCameraComputerMergeInfo(const std::string& computer_uuid) const {
  int64_t n = 0;
  // count(*) yields one row even when nothing matches, giving 0. There is no join here, so a
  // binding whose camera is gone is counted though the listing omits it.
  Status s = Db->Query("SELECT count(*) AS n FROM camera_computer_merge WHERE computer_uuid = ? AND tenant_id=? AND shop_code=?",
                       {computer_uuid, TenantID, ShopCode}, [&](const pkg::db::Row& row) {
                         n = row.Int("n");
                         return Status::OK();
                       });
  if (!s.ok()) return s;
  return n;
}

}  // namespace models
