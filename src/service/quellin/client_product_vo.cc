/*
 * Turns the cloud's JSON object into a ClientProductVO by mapping each key to a field number and
 * storing the value if its type fits.
 */
#include "service/quellin/client_product_vo.h"

#include <strings.h>

namespace service {

namespace {

// The field a key names: its exact name first, otherwise regardless of letter case.
int FieldOf(const std::string& key) {
  // The positions here are the case numbers in FromJson, so both must change together.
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
  // Keys differing only in case, such as "usedSize" and "USEDSIZE", fill the same field, and the
  // later fitting value wins.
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

}  // namespace service
