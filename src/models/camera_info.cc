/*
 * Maps cameras to the camera_info table and inserts, upserts and reads them. One field table
 * supplies the column list for the writes and the selects alike. The upsert and the reads are
 * scoped by the query object's tenant and shop, while a plain insert stores those the camera
 * itself carries.
 */
#include "models/camera_info.h"

#include "models/record_sql.h"

namespace models {

FieldTable<CameraInfo> CameraInfo::Fields() {
  // The uid column appears in JSON as "id", unlike in the binding's table, where it stays "uid".
  static constexpr Field<CameraInfo> kFields[] = {
      {"uid", "text", "id", &CameraInfo::UID},
      {"tenant_id", "text", "tenantID", &CameraInfo::TenantID},
      {"shop_code", "text", "shopCode", &CameraInfo::ShopCode},
      {"camera_ip", "text", "cameraIP", &CameraInfo::CameraIP},
      {"camera_sn", "text", "cameraSN", &CameraInfo::CameraSN},
      {"camera_port", "text", "cameraPort", &CameraInfo::CameraPort},
      {"login_name", "text", "loginName", &CameraInfo::LoginName},
      {"password", "text", "password", &CameraInfo::Password},
      {"camera_name", "text", "cameraName", &CameraInfo::CameraName},
      {"create_time", "timestamp", "createTime", &CameraInfo::CreateTime},
      {"last_time", "timestamp", "lastTime", &CameraInfo::LastTime},
  };
  return kFields;
}

Status CameraInfo::SaveCamera(const CameraInfo& camera) const {
  return InsertRow(Db, TableName(), TableColumns(), camera.Values());
}

Status CameraInfo::UpdateCamera(const CameraInfo& camera) const {
  // Values() carries every column, so a member left empty in `camera` replaces the stored value;
  // fill the whole record before calling.
  return UpsertByUID(Db, TableName(), TableColumns(), camera.Values(), TenantID, ShopCode);
}

Result<std::vector<CameraInfo>> CameraInfo::GetAllCameraInfo() const {
  return SelectRows<CameraInfo>(Db, "SELECT " + ColumnList(TableColumns()) + " FROM camera_info WHERE tenant_id = ? and shop_code=?",
                       {TenantID, ShopCode});
}

Result<CameraInfo> CameraInfo::GetCameraInfo(const std::string& camera_sn) const {
  // The single placeholder binds one value, so "A,B" is compared as one serial number, not as two.
  return SelectFirstRow<CameraInfo>(Db, "SELECT " + ColumnList(TableColumns()) +
                           " FROM camera_info WHERE camera_sn in (?) and tenant_id = ? and shop_code = ?",
                       {camera_sn, TenantID, ShopCode});
}

}  // namespace models
