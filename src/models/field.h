#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/column.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/datetime.h"

namespace models {

// The member a field maps to; these four types are all a record may hold.
template <typename T>
using FieldMember = std::variant<std::string T::*, int32_t T::*, double T::*,
                                 std::optional<tavlib::common::utils::Time> T::*>;

// One field of a record: the shape of a record is written once, as a table of
// these, and its column list, row reader, bound values and JSON all walk it.
template <typename T>
struct Field {
  const char* Column;  // the table column, or the result column a view record reads
  const char* Type;    // the SQLite type word; nullptr in a view record (no table)
  const char* Json;    // the JSON key; nullptr when the record does not show it
  FieldMember<T> Member;
};

// A record's table of fields, in column order (and JSON order).
template <typename T>
using FieldTable = std::span<const Field<T>>;

// A time as JSON: RFC 3339 with the fraction the value has, or null.
nlohmann::ordered_json TimeJson(const std::optional<tavlib::common::utils::Time>& t);

namespace detail {

void ReadColumn(const pkg::db::Row& row, const char* column, std::string* out);
void ReadColumn(const pkg::db::Row& row, const char* column, int32_t* out);
void ReadColumn(const pkg::db::Row& row, const char* column, double* out);
void ReadColumn(const pkg::db::Row& row, const char* column, std::optional<tavlib::common::utils::Time>* out);

pkg::db::Value Bound(const std::string& v);
pkg::db::Value Bound(int32_t v);
pkg::db::Value Bound(double v);
pkg::db::Value Bound(const std::optional<tavlib::common::utils::Time>& v);

nlohmann::ordered_json Shown(const std::string& v);
nlohmann::ordered_json Shown(int32_t v);
nlohmann::ordered_json Shown(double v);
nlohmann::ordered_json Shown(const std::optional<tavlib::common::utils::Time>& v);

}  // namespace detail

// The columns of the fields, for the schema step and the statements.
template <typename T>
Columns ColumnsOf(FieldTable<T> fields) {
  Columns out;
  out.reserve(fields.size());
  for (const Field<T>& f : fields) out.push_back({f.Column, f.Type});
  return out;
}

// A record read from a result row by column name; what the row lacks stays
// empty, as do the members without a field.
template <typename T>
T ReadRow(FieldTable<T> fields, const pkg::db::Row& row) {
  T out;
  for (const Field<T>& f : fields)
    std::visit([&](auto member) { detail::ReadColumn(row, f.Column, &(out.*member)); }, f.Member);
  return out;
}

// Appends the record's values in field order, as a statement binds them.
template <typename T>
void AppendValues(FieldTable<T> fields, const T& record, std::vector<pkg::db::Value>* out) {
  for (const Field<T>& f : fields)
    std::visit([&](auto member) { out->push_back(detail::Bound(record.*member)); }, f.Member);
}

template <typename T>
std::vector<pkg::db::Value> ValuesOf(FieldTable<T> fields, const T& record) {
  std::vector<pkg::db::Value> out;
  out.reserve(fields.size());
  AppendValues(fields, record, &out);
  return out;
}

// The shown fields as one JSON object, keys in field order.
template <typename T>
nlohmann::ordered_json JsonOf(FieldTable<T> fields, const T& record) {
  nlohmann::ordered_json j;
  for (const Field<T>& f : fields) {
    if (f.Json == nullptr) continue;
    std::visit([&](auto member) { j[f.Json] = detail::Shown(record.*member); }, f.Member);
  }
  return j;
}

}  // namespace models
