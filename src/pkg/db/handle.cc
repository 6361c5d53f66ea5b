#include "pkg/db/handle.h"

namespace db {

Value TimeValue(const std::optional<tavlib::common::utils::Time>& t) {
  if (!t) return nullptr;
  return tavlib::common::utils::FormatStoredTime(*t);
}

std::optional<tavlib::common::utils::Time> Row::Time(std::string_view column) const {
  if (IsNull(column)) return std::nullopt;
  auto parsed = tavlib::common::utils::ParseStoredTime(Text(column));
  if (!parsed.ok()) return std::nullopt;
  return *parsed;
}

}  // namespace db
