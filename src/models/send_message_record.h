#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/field.h"
#include "models/record.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/common/utils/status.h"

namespace models {

// One message sent on behalf of the shop.
struct SendMessageRecord : Record<SendMessageRecord> {
  pkg::db::Handle* Db = nullptr;  // not owned; the store or a transaction

  std::string UID;
  std::string TenantID;
  std::string ShopCode;
  std::string Content;
  std::string MessageType;
  std::optional<tavlib::common::utils::Time> CreateTime;

  static std::string TableName() { return "send_message_record"; }
  // Every column once: name, type, JSON key and member, in column order.
  static FieldTable<SendMessageRecord> Fields();

  // Gives `record` a new uid and the current time, then inserts it.
  tavlib::common::utils::Status SaveMessageRecord(SendMessageRecord& record) const;
};

}  // namespace models
