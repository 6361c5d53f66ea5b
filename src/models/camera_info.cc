#include "models/camera_info.h"

#include "models/record_sql.h"

namespace models {

const Columns& CameraInfo::TableColumns() {
  static const Columns kColumns = {
      {"uid", "text"},         {"tenant_id", "text"},  {"shop_code", "text"},
      {"camera_ip", "text"},   {"camera_sn", "text"},  {"camera_port", "text"},
      {"login_name", "text"},  {"password", "text"},   {"camera_name", "text"},
      {"create_time", "timestamp"}, {"last_time", "timestamp"},
  };
  return kColumns;
}

CameraInfo CameraInfo::FromRow(const db::Row& row) {
  CameraInfo c;
  c.UID = row.Text("uid");
  c.TenantID = row.Text("tenant_id");
  c.ShopCode = row.Text("shop_code");
  c.CameraIP = row.Text("camera_ip");
  c.CameraSN = row.Text("camera_sn");
  c.CameraPort = row.Text("camera_port");
  c.LoginName = row.Text("login_name");
  c.Password = row.Text("password");
  c.CameraName = row.Text("camera_name");
  c.CreateTime = row.Time("create_time");
  c.LastTime = row.Time("last_time");
  return c;
}

std::vector<db::Value> CameraInfo::Values() const {
  return {UID,       TenantID,   ShopCode,   CameraIP, CameraSN, CameraPort, LoginName,
          Password, CameraName, db::TimeValue(CreateTime), db::TimeValue(LastTime)};
}

nlohmann::ordered_json CameraInfo::ToJson() const {
  nlohmann::ordered_json j;
  j["id"] = UID;
  j["tenantID"] = TenantID;
  j["shopCode"] = ShopCode;
  j["cameraIP"] = CameraIP;
  j["cameraSN"] = CameraSN;
  j["cameraPort"] = CameraPort;
  j["loginName"] = LoginName;
  j["password"] = Password;
  j["cameraName"] = CameraName;
  j["createTime"] = TimeJson(CreateTime);
  j["lastTime"] = TimeJson(LastTime);
  return j;
}

Status CameraInfo::SaveCamera(const CameraInfo& camera) const {
  return InsertRow(Db, TableName(), TableColumns(), camera.Values());
}

Status CameraInfo::UpdateCamera(const CameraInfo& camera) const {
  return UpsertByUID(Db, TableName(), TableColumns(), camera.Values());
}

Result<std::vector<CameraInfo>> CameraInfo::GetAllCameraInfo() const {
  return SelectRows<CameraInfo>(Db, "SELECT " + ColumnList(TableColumns()) + " FROM camera_info WHERE tenant_id = ? and shop_code=?",
                       {TenantID, ShopCode});
}

Result<CameraInfo> CameraInfo::GetCameraInfo(const std::string& camera_sn) const {
  return SelectFirstRow<CameraInfo>(Db, "SELECT " + ColumnList(TableColumns()) +
                           " FROM camera_info WHERE camera_sn in (?) and tenant_id = ? and shop_code = ?",
                       {camera_sn, TenantID, ShopCode});
}

}  // namespace models
