#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace service {

// The shop's cloud storage product as the cloud reports it.
struct ClientProductVO {
  double UsedSize = 0;     // "usedSize"
  double TotalSize = 0;    // "totalSize"
  std::string DueTime;     // "dueTime", yyyy-MM-dd
  std::string UpdateTime;  // "updateTime", read and not used

  // Reads the cloud's "resultData"; missing keys or values of another type
  // leave their fields at zero. Never fails.
  static ClientProductVO FromJson(const nlohmann::ordered_json& value);
};

}  // namespace service
