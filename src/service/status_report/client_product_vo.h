#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace service::status_report {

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

// The instant a cloud due date "yyyy-MM-dd" stands for: midnight UTC at the
// start of that date; none when the text is not such a date. Compare it with
// a clock reading in whole seconds (InForceAt below): a nanosecond clock only
// reaches the year 2262, and a cloud may well say "9999-12-31".
std::optional<std::chrono::sys_seconds> ParseDueDate(std::string_view text);

// Whether a product due at `due` is still in force at `now`: while the
// present lies strictly before the due instant. The status report and the
// hourly upload both ask this, so they never disagree at the boundary.
bool InForceAt(std::chrono::sys_seconds due, std::chrono::system_clock::time_point now);

}  // namespace service::status_report
