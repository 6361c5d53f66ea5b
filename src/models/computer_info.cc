#include "models/computer_info.h"

#include "models/record_sql.h"

namespace models {

const Columns& ComputerInfo::TableColumns() {
  static const Columns kColumns = {
      {"uid", "text"},         {"tenant_id", "text"},     {"shop_code", "text"},
      {"computer_sn", "text"}, {"computer_name", "text"},
  };
  return kColumns;
}

ComputerInfo ComputerInfo::FromRow(const db::Row& row) {
  ComputerInfo c;
  c.UID = row.Text("uid");
  c.TenantID = row.Text("tenant_id");
  c.ShopCode = row.Text("shop_code");
  c.ComputerSN = row.Text("computer_sn");
  c.ComputerName = row.Text("computer_name");
  return c;
}

std::vector<db::Value> ComputerInfo::Values() const { return {UID, TenantID, ShopCode, ComputerSN, ComputerName}; }

nlohmann::ordered_json ComputerInfo::ToJson() const {
  nlohmann::ordered_json j;
  j["id"] = UID;
  j["tenantID"] = TenantID;
  j["shopCode"] = ShopCode;
  j["computerSN"] = ComputerSN;
  j["computerName"] = ComputerName;
  return j;
}

Status ComputerInfo::SaveComputer(const ComputerInfo& computer) const {
  return InsertRow(Db, TableName(), TableColumns(), computer.Values());
}

Status ComputerInfo::UpdateComputer(const ComputerInfo& computer) const {
  return UpsertByUID(Db, TableName(), TableColumns(), computer.Values());
}

Status ComputerInfo::DeleteComputer(const std::string& uid) const {
  return Db->Exec("DELETE FROM computer_info WHERE uid = ? AND tenant_id=? AND shop_code=?", {uid, TenantID, ShopCode});
}

Result<ComputerInfo> ComputerInfo::GetComputerInfo(const std::string& computer_sn) const {
  return SelectFirstRow<ComputerInfo>(Db, "SELECT " + ColumnList(TableColumns()) +
                           " FROM computer_info WHERE computer_sn = ? and tenant_id = ? and shop_code = ?",
                       {computer_sn, TenantID, ShopCode});
}

}  // namespace models
