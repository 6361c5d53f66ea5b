#include "models/daily_record_vo.h"

namespace models {

DailyRecordVO DailyRecordVO::FromRow(const db::Row& row) {
  DailyRecordVO vo;
  vo.UID = row.Text("uid");
  vo.WorkerID = row.Text("worker_id");
  vo.Content = row.Text("content");
  vo.ImageOrigin = row.Text("image_origin");
  vo.TriggerCondition = row.Text("trigger_condition");
  vo.CreateTime = row.Time("create_time");
  vo.KeyID = row.Text("key_id");
  return vo;
}

}  // namespace models
