/*
 * Builds the column, assignment and parameter lists of a statement from one Columns list, and runs
 * inserts and scoped upserts with them. The lists and the values share one order, so the nth
 * parameter gets the nth value. Table and column names become part of the SQL text, since SQL can
 * bind values but not names.
 */
#include "models/record_sql.h"

namespace models {

std::string ColumnList(const Columns& columns) {
  std::string out;
  for (const auto& c : columns) {
    if (!out.empty()) out += ',';
    out += c.Name;
  }
  return out;
}

std::string AssignmentList(const Columns& columns) {
  std::string out;
  for (const auto& c : columns) {
    if (!out.empty()) out += ',';
    out += std::string(c.Name) + "=?";
  }
  return out;
}

std::string Placeholders(size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

Status InsertRow(pkg::db::Handle* h, std::string_view table, const Columns& columns,
                 const std::vector<pkg::db::Value>& values) {
  return h->Exec("INSERT INTO " + std::string(table) + " (" + ColumnList(columns) + ") VALUES (" +
                     Placeholders(columns.size()) + ")",
                 values);
}

Status UpsertByUID(pkg::db::Handle* h, std::string_view table, const Columns& columns,
                   const std::vector<pkg::db::Value>& values, const std::string& tenant_id,
                   const std::string& shop_code) {
  // Throws when `values` is empty or its first value is not a string.
  const std::string& uid = std::get<std::string>(values.at(0));
  if (uid.empty()) return InsertRow(h, table, columns, values);

  const std::string sql = "UPDATE " + std::string(table) + " SET " + AssignmentList(columns) +
                          " WHERE uid = ? AND tenant_id = ? AND shop_code = ?";
  // The WHERE values follow the SET values: two columns give five binds, both values first, then
  // uid, tenant and shop.
  std::vector<pkg::db::Value> binds = values;
  binds.emplace_back(uid);
  binds.emplace_back(tenant_id);
  binds.emplace_back(shop_code);
  int64_t changes = 0;
  Status s = h->Exec(sql, binds, &changes);
  // SQLite counts a matched row even if its new values equal the old, so 0 means no match.
  if (!s.ok() || changes > 0) return s;

  // Nothing changed: either no such row, or another scope's row, which the
  // uid alone must never let a request rewrite.
  int64_t found = 0;
  s = h->Query("SELECT count(*) AS n FROM " + std::string(table) + " WHERE uid = ?", {uid},
               [&](const pkg::db::Row& row) {
                 found = row.Int("n");
                 return Status::OK();
               });
  if (!s.ok()) return s;
  if (found > 0) return Status::Error(std::string(kUIDOfAnotherScope));
  return InsertRow(h, table, columns, values);
}

}  // namespace models
