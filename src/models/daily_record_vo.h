#pragma once

#include <optional>
#include <string>

#include "models/field.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/datetime.h"

namespace models {

// One row of the work-log listing query.
struct DailyRecordVO {
  std::string UID;
  std::string WorkerID;
  std::string Content;
  std::string ImageOrigin;
  std::string TriggerCondition;
  std::optional<tavlib::common::utils::Time> CreateTime;
  std::string KeyID;

  // The result columns it reads.
  static FieldTable<DailyRecordVO> Fields();
  static DailyRecordVO FromRow(const pkg::db::Row& row);
};

}  // namespace models
