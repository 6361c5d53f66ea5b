#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/camera_info_vo.h"
#include "models/field.h"
#include "models/record.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/status.h"

namespace models {

// One binding of a camera to a computer. As a query object only Db, TenantID
// and ShopCode are read: they pick the handle and scope every read and delete.
struct CameraComputerMerge : Record<CameraComputerMerge> {
  pkg::db::Handle* Db = nullptr;  // not owned; the store or a transaction

  std::string UID;
  std::string TenantID;
  std::string ShopCode;
  std::string ComputerUUID;
  std::string CameraUUID;
  int32_t State = 0;

  static std::string TableName() { return "camera_computer_merge"; }
  // Every column once: name, type, JSON key and member, in column order.
  static FieldTable<CameraComputerMerge> Fields();

  // Updates the binding of the same camera, computer, tenant and shop (taken
  // from `merge` itself) or inserts it under a new uid; `merge.UID` is set to
  // the uid of the stored row.
  tavlib::common::utils::Status AddCameraComputerMerge(CameraComputerMerge& merge) const;
  // AddCameraComputerMerge for each of `merges`, which share one computer,
  // tenant and shop: the bindings stored for them are read once, so the work
  // is linear in the bindings.
  tavlib::common::utils::Status AddCameraComputerMerges(std::vector<CameraComputerMerge>& merges) const;
  tavlib::common::utils::Status DeleteCameraComputerMerge(const std::string& camera_uuid,
                                                          const std::string& computer_uuid) const;
  // The cameras bound to the computer within the scope, in store order.
  tavlib::common::utils::Result<std::vector<CameraInfoVO>> GetCameraComputerMerge(
      const std::string& computer_uuid) const;
  // Number of bindings of the computer within the scope.
  tavlib::common::utils::Result<int64_t> GetCameraComputerMergeInfo(const std::string& computer_uuid) const;
};

}  // namespace models
