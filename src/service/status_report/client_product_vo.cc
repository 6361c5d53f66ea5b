/*
 * Turns the cloud's product JSON into a record and judges its due date. FromJson keeps the date as
 * plain text; ParseDueDate makes an instant of it, which InForceAt compares with the clock. Input
 * of the wrong shape gives defaults or no value.
 */
#include "service/status_report/client_product_vo.h"

#include <strings.h>

#include <cctype>

namespace service::status_report {

namespace {

// The field a key names: its exact name first, otherwise regardless of letter case.
int FieldOf(const std::string& key) {
  // The index is the case number in FromJson's switch, so both must change together.
  static constexpr const char* kNames[] = {"usedSize", "totalSize", "dueTime", "updateTime"};
  for (int i = 0; i < 4; ++i)
    if (key == kNames[i]) return i;
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(key.c_str(), kNames[i]) == 0) return i;
  return -1;
}

}  // namespace

ClientProductVO ClientProductVO::FromJson(const nlohmann::ordered_json& value) {
  ClientProductVO vo;
  if (!value.is_object()) return vo;
  // Members come in document order: when "dueTime" and "duetime" both hold strings, the later one
  // wins.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const auto& v = it.value();
    switch (FieldOf(it.key())) {
      case 0:
        if (v.is_number()) vo.UsedSize = v.get<double>();
        break;
      case 1:
        if (v.is_number()) vo.TotalSize = v.get<double>();
        break;
      case 2:
        if (v.is_string()) vo.DueTime = v.get<std::string>();
        break;
      case 3:
        if (v.is_string()) vo.UpdateTime = v.get<std::string>();
        break;
      default:
        break;
    }
  }
  return vo;
}

std::optional<std::chrono::sys_seconds> ParseDueDate(std::string_view text) {
  using namespace std::chrono;
  // The length test comes first because the fixed positions below rely on it; "2024-1-05" has nine
  // characters and is refused.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  auto num = [&](size_t pos, size_t len) {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  year_month_day ymd{year{num(0, 4)}, month{static_cast<unsigned>(num(5, 2))}, day{static_cast<unsigned>(num(8, 2))}};
  // Digits alone do not make a date: "2023-02-29" gets this far and is refused here.
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

bool InForceAt(std::chrono::sys_seconds due, std::chrono::system_clock::time_point now) {
  return std::chrono::floor<std::chrono::seconds>(now) < due;
}

}  // namespace service::status_report
