#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "models/column.h"
#include "models/field.h"
#include "pkg/db/handle.h"

namespace models {

// What a table record derives from its one table of fields, T::Fields(): the
// schema step's columns, the row reader, the values an insert or update binds
// and the JSON the record is shown as. T names each column only there.
template <typename T>
struct Record {
  static const Columns& TableColumns() {
    static const Columns kColumns = ColumnsOf(T::Fields());
    return kColumns;
  }
  static T FromRow(const pkg::db::Row& row) { return ReadRow(T::Fields(), row); }
  // Column values in the order of TableColumns().
  std::vector<pkg::db::Value> Values() const { return ValuesOf(T::Fields(), Self()); }
  nlohmann::ordered_json ToJson() const { return JsonOf(T::Fields(), Self()); }

 private:
  const T& Self() const { return static_cast<const T&>(*this); }
};

}  // namespace models
