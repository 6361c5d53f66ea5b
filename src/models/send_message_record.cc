/*
 * Maps sent messages to their table and inserts them as new rows. The field table fixes the order
 * of both the columns and the bound values, so the two stay in step.
 */
#include "models/send_message_record.h"

#include "models/record_sql.h"
#include "tavlib/common/utils/uuid.h"

namespace models {

FieldTable<SendMessageRecord> SendMessageRecord::Fields() {
  static constexpr Field<SendMessageRecord> kFields[] = {
      {"uid", "text", "uid", &SendMessageRecord::UID},
      {"tenant_id", "text", "tenantID", &SendMessageRecord::TenantID},
      {"shop_code", "text", "shopCode", &SendMessageRecord::ShopCode},
      {"content", "text", "content", &SendMessageRecord::Content},
      {"message_type", "text", "messageType", &SendMessageRecord::MessageType},
      {"create_time", "timestamp", "createTime", &SendMessageRecord::CreateTime},
  };
  return kFields;
}

Status SendMessageRecord::SaveMessageRecord(SendMessageRecord& record) const {
  auto uid = tavlib::common::utils::NewUUIDv4();
  // Without a uid `record` stays untouched and nothing is written.
  if (!uid.ok()) return uid.status();
  record.UID = *uid;
  record.CreateTime = tavlib::common::utils::Now();
  // The connection comes from this object, the values from `record`.
  return InsertRow(Db, TableName(), TableColumns(), record.Values());
}

}  // namespace models
