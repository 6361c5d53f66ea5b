#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/camera_details.h"
#include "models/field.h"
#include "models/record.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/common/utils/status.h"

namespace models {

// One IP camera of a shop. As a query object only Db, TenantID and ShopCode
// are read.
struct CameraInfo : Record<CameraInfo>, CameraDetails {
  pkg::db::Handle* Db = nullptr;  // not owned; the store or a transaction

  std::string UID;
  std::string TenantID;
  std::string ShopCode;
  // CameraIP, CameraSN, CameraPort, LoginName, Password, CameraName
  std::optional<tavlib::common::utils::Time> CreateTime;
  std::optional<tavlib::common::utils::Time> LastTime;  // never set by the service; saved as NULL

  static std::string TableName() { return "camera_info"; }
  // Every column once: name, type, JSON key and member, in column order.
  static FieldTable<CameraInfo> Fields();

  // Inserts `camera` with all its columns.
  tavlib::common::utils::Status SaveCamera(const CameraInfo& camera) const;
  // Update-or-insert of `camera` by its uid within the scope; every column is
  // overwritten. Another scope's uid fails and changes nothing.
  tavlib::common::utils::Status UpdateCamera(const CameraInfo& camera) const;
  // Every camera of the scope, in store order.
  tavlib::common::utils::Result<std::vector<CameraInfo>> GetAllCameraInfo() const;
  // The first camera of the scope with that serial number; all fields empty
  // (UID "") when there is none.
  tavlib::common::utils::Result<CameraInfo> GetCameraInfo(const std::string& camera_sn) const;
};

}  // namespace models
