#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/column.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/status.h"

namespace models {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

// Inserts one row: `values` are bound in the order of `columns`.
Status InsertRow(pkg::db::Handle* h, std::string_view table, const Columns& columns,
                 const std::vector<pkg::db::Value>& values);

// What UpsertByUID answers when the uid names a row of another tenant or
// shop: that row is left as it is and nothing is written.
inline constexpr std::string_view kUIDOfAnotherScope = "uid belongs to another tenant or shop";

// Update-or-insert by primary key within a tenant and shop; `columns[0]` must
// be "uid". An empty uid inserts; otherwise every column of the scope's row
// with that uid is overwritten and, when no row at all has it, the row is
// inserted. A uid of another scope's row fails with kUIDOfAnotherScope.
Status UpsertByUID(pkg::db::Handle* h, std::string_view table, const Columns& columns,
                   const std::vector<pkg::db::Value>& values, const std::string& tenant_id,
                   const std::string& shop_code);

// "a,b,c" from the column names, for SELECT and INSERT lists.
std::string ColumnList(const Columns& columns);

// "a=?,b=?,c=?" from the column names, for UPDATE ... SET.
std::string AssignmentList(const Columns& columns);

// "?,?,?": `n` parameters, for VALUES and IN lists.
std::string Placeholders(size_t n);

// Every row of the query, each read by T::FromRow, in store order.
template <typename T>
Result<std::vector<T>> SelectRows(pkg::db::Handle* h, std::string_view sql, const std::vector<pkg::db::Value>& binds) {
  std::vector<T> out;
  Status s = h->Query(sql, binds, [&](const pkg::db::Row& row) {
    out.push_back(T::FromRow(row));
    return Status::OK();
  });
  if (!s.ok()) return s;
  return out;
}

// The first row the query returns, read by T::FromRow; a T with every field
// empty when there is none. The query itself is not limited.
template <typename T>
Result<T> SelectFirstRow(pkg::db::Handle* h, std::string_view sql, const std::vector<pkg::db::Value>& binds) {
  T found;
  bool have = false;
  Status s = h->Query(sql, binds, [&](const pkg::db::Row& row) {
    if (!have) found = T::FromRow(row);
    have = true;
    return Status::OK();
  });
  if (!s.ok()) return s;
  return found;
}

}  // namespace models
