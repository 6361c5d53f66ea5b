#pragma once

#include <string>

namespace models {

// The content of a new work-log entry.
struct DailyRecordDTO {
  std::string WorkerID;
  std::string Content;
  std::string ImageOrigin;
  std::string TriggerCondition;
  std::string KeyID;
};

}  // namespace models
