#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/field.h"
#include "models/record.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/status.h"

namespace models {

// One shop computer to which cameras are bound. As a query object only Db,
// TenantID and ShopCode are read.
struct ComputerInfo : Record<ComputerInfo> {
  pkg::db::Handle* Db = nullptr;  // not owned; the store or a transaction

  std::string UID;
  std::string TenantID;
  std::string ShopCode;
  std::string ComputerSN;
  std::string ComputerName;

  static std::string TableName() { return "computer_info"; }
  // Every column once: name, type, JSON key and member, in column order.
  static FieldTable<ComputerInfo> Fields();

  // Inserts `computer` with all its columns.
  tavlib::common::utils::Status SaveComputer(const ComputerInfo& computer) const;
  // Update-or-insert of `computer` by its uid within the scope. Another
  // scope's uid fails with kUIDOfAnotherScope and changes nothing.
  tavlib::common::utils::Status UpdateComputer(const ComputerInfo& computer) const;
  // Deletes the computer row with that uid within the scope: the tenant and
  // shop are the only access boundary, so no request may delete another
  // shop's computer.
  tavlib::common::utils::Status DeleteComputer(const std::string& uid) const;
  // The first computer of the scope with that serial number; all fields empty
  // (UID "") when there is none.
  tavlib::common::utils::Result<ComputerInfo> GetComputerInfo(const std::string& computer_sn) const;
};

}  // namespace models
