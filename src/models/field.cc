/*
 * Converts single field values between database rows, bound parameters and JSON. The templates
 * that walk a field table pick the overload by member type, so a new type in FieldMember needs one
 * in each of the three sets.
 */
#include "models/field.h"

namespace models {

using tavlib::common::utils::Time;

nlohmann::ordered_json TimeJson(const std::optional<Time>& t) {
  if (!t) return nullptr;
  std::string text = tavlib::common::utils::FormatStoredTime(*t);
  // Only the first blank, between date and time, becomes "T".
  auto blank = text.find(' ');
  if (blank != std::string::npos) text[blank] = 'T';
  // For UTC a text ending in "10:00:00+00:00" ends in "10:00:00Z"; other offsets stay as they are.
  if (t->offset_seconds == 0 && text.size() >= 6 && text.compare(text.size() - 6, 6, "+00:00") == 0)
    text.replace(text.size() - 6, 6, "Z");
  return text;
}

namespace detail {

void ReadColumn(const pkg::db::Row& row, const char* column, std::string* out) { *out = row.Text(column); }
void ReadColumn(const pkg::db::Row& row, const char* column, int32_t* out) {
  *out = static_cast<int32_t>(row.Int(column));
}
void ReadColumn(const pkg::db::Row& row, const char* column, double* out) { *out = row.Real(column); }
void ReadColumn(const pkg::db::Row& row, const char* column, std::optional<Time>* out) { *out = row.Time(column); }

pkg::db::Value Bound(const std::string& v) { return v; }
// Widened because integers are bound as 64-bit values.
pkg::db::Value Bound(int32_t v) { return int64_t{v}; }
pkg::db::Value Bound(double v) { return v; }
pkg::db::Value Bound(const std::optional<Time>& v) { return pkg::db::TimeValue(v); }

nlohmann::ordered_json Shown(const std::string& v) { return v; }
nlohmann::ordered_json Shown(int32_t v) { return v; }
nlohmann::ordered_json Shown(double v) { return v; }
nlohmann::ordered_json Shown(const std::optional<Time>& v) { return TimeJson(v); }

}  // namespace detail

}  // namespace models
