#pragma once

#include <string>

#include "models/field.h"
#include "pkg/db/handle.h"

namespace models {

// One row of the entry-and-image join: an entry without images has an empty
// file key and a capacity of 0.
struct TaskDailyRecordVO {
  std::string UID;
  std::string FileKey;
  double Capacity = 0;

  // The result columns it reads.
  static FieldTable<TaskDailyRecordVO> Fields();
  static TaskDailyRecordVO FromRow(const pkg::db::Row& row);
};

}  // namespace models
