/*
 * Maps the columns of the listing query to the members of its result rows.
 */
#include "models/daily_record_vo.h"

namespace models {

FieldTable<DailyRecordVO> DailyRecordVO::Fields() {
  // The listing builds its SELECT list from these names and FromRow reads by the same names, so
  // the two cannot drift apart. Type and JSON key are null because this record defines no table.
  static constexpr Field<DailyRecordVO> kFields[] = {
      {"uid", nullptr, nullptr, &DailyRecordVO::UID},
      {"worker_id", nullptr, nullptr, &DailyRecordVO::WorkerID},
      {"content", nullptr, nullptr, &DailyRecordVO::Content},
      {"image_origin", nullptr, nullptr, &DailyRecordVO::ImageOrigin},
      {"trigger_condition", nullptr, nullptr, &DailyRecordVO::TriggerCondition},
      {"create_time", nullptr, nullptr, &DailyRecordVO::CreateTime},
      {"key_id", nullptr, nullptr, &DailyRecordVO::KeyID},
  };
  return kFields;
}

DailyRecordVO DailyRecordVO::FromRow(const pkg::db::Row& row) { return ReadRow(Fields(), row); }

}  // namespace models
