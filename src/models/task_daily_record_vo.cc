#include "models/task_daily_record_vo.h"

namespace models {

TaskDailyRecordVO TaskDailyRecordVO::FromRow(const db::Row& row) {
  TaskDailyRecordVO vo;
  vo.UID = row.Text("uid");
  vo.FileKey = row.Text("file_key");
  vo.Capacity = row.Real("capacity");
  return vo;
}

}  // namespace models
