/*
 * Reads rows of the entry-and-image join by column name.
 */
#include "models/task_daily_record_vo.h"

namespace models {

FieldTable<TaskDailyRecordVO> TaskDailyRecordVO::Fields() {
  // Neither types nor JSON keys are given, as these fields are only read from rows.
  static constexpr Field<TaskDailyRecordVO> kFields[] = {
      {"uid", nullptr, nullptr, &TaskDailyRecordVO::UID},
      {"file_key", nullptr, nullptr, &TaskDailyRecordVO::FileKey},
      {"capacity", nullptr, nullptr, &TaskDailyRecordVO::Capacity},
  };
  return kFields;
}

TaskDailyRecordVO TaskDailyRecordVO::FromRow(const pkg::db::Row& row) { return ReadRow(Fields(), row); }

}  // namespace models
