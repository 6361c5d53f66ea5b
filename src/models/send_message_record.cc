#include "models/send_message_record.h"

#include "models/record_sql.h"
#include "tavlib/common/utils/uuid.h"

namespace models {

const Columns& SendMessageRecord::TableColumns() {
  static const Columns kColumns = {
      {"uid", "text"},     {"tenant_id", "text"},    {"shop_code", "text"},
      {"content", "text"}, {"message_type", "text"}, {"create_time", "timestamp"},
  };
  return kColumns;
}

SendMessageRecord SendMessageRecord::FromRow(const db::Row& row) {
  SendMessageRecord r;
  r.UID = row.Text("uid");
  r.TenantID = row.Text("tenant_id");
  r.ShopCode = row.Text("shop_code");
  r.Content = row.Text("content");
  r.MessageType = row.Text("message_type");
  r.CreateTime = row.Time("create_time");
  return r;
}

std::vector<db::Value> SendMessageRecord::Values() const {
  return {UID, TenantID, ShopCode, Content, MessageType, db::TimeValue(CreateTime)};
}

nlohmann::ordered_json SendMessageRecord::ToJson() const {
  nlohmann::ordered_json j;
  j["uid"] = UID;
  j["tenantID"] = TenantID;
  j["shopCode"] = ShopCode;
  j["content"] = Content;
  j["messageType"] = MessageType;
  j["createTime"] = TimeJson(CreateTime);
  return j;
}

Status SendMessageRecord::SaveMessageRecord(SendMessageRecord& record) const {
  auto uid = tavlib::common::utils::NewUUIDv4();
  if (!uid.ok()) return uid.status();
  record.UID = *uid;
  record.CreateTime = tavlib::common::utils::Now();
  return InsertRow(Db, TableName(), TableColumns(), record.Values());
}

}  // namespace models
