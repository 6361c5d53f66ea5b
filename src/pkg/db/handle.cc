#include "pkg/db/handle.h"

#include <string>

namespace pkg::db {

Value TimeValue(const std::optional<tavlib::common::utils::Time>& t) {
  if (!t) return nullptr;
  return tavlib::common::utils::FormatStoredTime(*t);
}

std::optional<tavlib::common::utils::Time> Row::Time(std::string_view column) const {
  if (IsNull(column)) return std::nullopt;
  std::string text = Text(column);
  auto parsed = tavlib::common::utils::ParseStoredTime(text);
  if (parsed.ok()) return *parsed;
  // Times the program did not write itself (an older build, a hand-made row)
  // may lack the offset, the seconds or the clock: they are read as UTC.
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  if (text.size() == 10) {
    text += " 00:00:00";
  } else if (text.size() == 16) {
    text += ":00";
  }
  parsed = tavlib::common::utils::ParseStoredTime(text + "+00:00");
  if (!parsed.ok()) return std::nullopt;
  return *parsed;
}

Result<int64_t> Handle::Count(std::string_view sql, const std::vector<Value>& binds) {
  int64_t n = 0;
  Status s = Query(sql, binds, [&](const Row& row) {
    n = row.Int("n");
    return Status::OK();
  });
  if (!s.ok()) return s;
  return n;
}

}  // namespace pkg::db
