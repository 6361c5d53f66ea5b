/*
 * Maps shop computers to the computer_info table and inserts, upserts, deletes and looks them up
 * by serial number. The insert stores the tenant and shop held in the passed computer; the other
 * operations are scoped by the query object's own.
 */
#include "models/computer_info.h"

#include "models/record_sql.h"

namespace models {

FieldTable<ComputerInfo> ComputerInfo::Fields() {
  static constexpr Field<ComputerInfo> kFields[] = {
      {"uid", "text", "id", &ComputerInfo::UID},
      {"tenant_id", "text", "tenantID", &ComputerInfo::TenantID},
      {"shop_code", "text", "shopCode", &ComputerInfo::ShopCode},
      {"computer_sn", "text", "computerSN", &ComputerInfo::ComputerSN},
      {"computer_name", "text", "computerName", &ComputerInfo::ComputerName},
  };
  return kFields;
}

Status ComputerInfo::SaveComputer(const ComputerInfo& computer) const {
  return InsertRow(Db, TableName(), TableColumns(), computer.Values());
}

Status ComputerInfo::UpdateComputer(const ComputerInfo& computer) const {
  return UpsertByUID(Db, TableName(), TableColumns(), computer.Values(), TenantID, ShopCode);
}

Status ComputerInfo::DeleteComputer(const std::string& uid) const {
  // Removes the computer row alone. Bindings that name this uid are not touched by the statement:
  // the camera listing no longer shows them, but the binding count still includes them.
  return Db->Exec("DELETE FROM computer_info WHERE uid = ? AND tenant_id=? AND shop_code=?", {uid, TenantID, ShopCode});
}

Result<ComputerInfo> ComputerInfo::GetComputerInfo(const std::string& computer_sn) const {
  return SelectFirstRow<ComputerInfo>(Db, "SELECT " + ColumnList(TableColumns()) +
                           " FROM computer_info WHERE computer_sn = ? and tenant_id = ? and shop_code = ?",
                       {computer_sn, TenantID, ShopCode});
}

}  // namespace models
