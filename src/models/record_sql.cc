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

Status InsertRow(db::Handle* h, std::string_view table, const Columns& columns,
                 const std::vector<db::Value>& values) {
  return h->Exec("INSERT INTO " + std::string(table) + " (" + ColumnList(columns) + ") VALUES (" +
                     Placeholders(columns.size()) + ")",
                 values);
}

Status UpsertByUID(db::Handle* h, std::string_view table, const Columns& columns,
                   const std::vector<db::Value>& values) {
  const std::string& uid = std::get<std::string>(values.at(0));
  if (uid.empty()) return InsertRow(h, table, columns, values);

  const std::string sql = "UPDATE " + std::string(table) + " SET " + AssignmentList(columns) + " WHERE uid = ?";
  std::vector<db::Value> binds = values;
  binds.emplace_back(uid);
  int64_t changes = 0;
  Status s = h->Exec(sql, binds, &changes);
  if (!s.ok() || changes > 0) return s;

  // Nothing changed: either no such row, or one we must not double-insert.
  int64_t found = 0;
  s = h->Query("SELECT count(*) AS n FROM " + std::string(table) + " WHERE uid = ?", {uid},
               [&](const db::Row& row) {
                 found = row.Int("n");
                 return Status::OK();
               });
  if (!s.ok()) return s;
  if (found > 0) return Status::OK();
  return InsertRow(h, table, columns, values);
}

}  // namespace models
