/*
 * Runs one SQL statement at a time on a given SQLite connection. Exec and query share one path:
 * prepare, refuse a second statement, bind by position, step until SQLite reports the end. Results
 * are read by column name through a row object that looks into the running statement, so its
 * content changes with each step and must not be kept after the callback. Failures come back as a
 * Status, those of SQLite with its own message.
 */
#include "pkg/db/statement.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <strings.h>

namespace pkg::db {

namespace {

// Lets every return path below release its statement; finalizing a null one does nothing.
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// SQLite keeps only the message of the latest call on the connection, so take it before making
// another.
Status Failure(sqlite3* conn) { return Status::Error(sqlite3_errmsg(conn)); }

// Prepares the single statement of `sql`; text after it may only be blanks,
// semicolons or comments. A null statement means `sql` held none.
Status Prepare(sqlite3* conn, std::string_view sql, StmtPtr& out) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
    return Failure(conn);
  }
  out.reset(raw);
  if (out && tail != nullptr) {
    // The view need not end in a null byte, so the length is worked out: in the 11 bytes of
    // "SELECT 1; x" the tail starts at 9, leaving 2.
    std::string_view rest(tail, sql.size() - static_cast<size_t>(tail - sql.data()));
    sqlite3_stmt* next = nullptr;
    // SQLite's own parser judges the rest: blanks and comments compile to no statement, anything
    // else gives an error or a second statement.
    int rc = sqlite3_prepare_v2(conn, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    if (rc != SQLITE_OK || next != nullptr) {
      sqlite3_finalize(next);
      return Status::Error("sql: more than one statement given");
    }
  }
  return Status::OK();
}

Status Bind(sqlite3* conn, sqlite3_stmt* stmt, const std::vector<Value>& binds) {
  int want = sqlite3_bind_parameter_count(stmt);
  // SQLite would run unbound parameters as NULL, so a wrong count is refused before any step.
  if (want != static_cast<int>(binds.size())) {
    return Status::Error("sql: expected " + std::to_string(want) + " arguments, got " +
                         std::to_string(binds.size()));
  }
  for (int i = 0; i < want; ++i) {
    const Value& v = binds[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
      // SQLite numbers parameters from 1: binds[0] goes to parameter 1.
      rc = sqlite3_bind_null(stmt, i + 1);
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, i + 1, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, i + 1, *d);
    } else {
      const auto& s = std::get<std::string>(v);
      // The explicit size keeps null bytes inside the text, and SQLITE_TRANSIENT makes SQLite take
      // its own copy.
      rc = sqlite3_bind_text64(stmt, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return Failure(conn);
  }
  return Status::OK();
}

// One row of a running statement; columns are found by the names the
// statement gives them, exactly first, then regardless of letter case as
// SQLite itself treats names.
class StmtRow : public Row {
 public:
  explicit StmtRow(sqlite3_stmt* stmt) : stmt_(stmt) {
    int n = sqlite3_column_count(stmt);
    names_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      names_.emplace_back(name != nullptr ? name : "");
    }
  }

  bool Has(std::string_view column) const override { return Index(column) >= 0; }
  bool IsNull(std::string_view column) const override {
    int i = Index(column);
    return i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL;
  }
  std::string Text(std::string_view column) const override {
    int i = Index(column);
    if (i < 0) return "";
    // Text first, then the byte count: the conversion to text can change the length.
    const unsigned char* p = sqlite3_column_text(stmt_, i);
    if (p == nullptr) return "";
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
  }
  int64_t Int(std::string_view column) const override {
    int i = Index(column);
    return i < 0 ? 0 : sqlite3_column_int64(stmt_, i);
  }
  double Real(std::string_view column) const override {
    int i = Index(column);
    return i < 0 ? 0.0 : sqlite3_column_double(stmt_, i);
  }

 private:
  int Index(std::string_view column) const {
    // When two columns share a name, the leftmost is read.
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == column) return static_cast<int>(i);
    }
    for (size_t i = 0; i < names_.size(); ++i) {
      // Equal sizes are checked first, so the comparison stays inside both strings.
      if (names_[i].size() == column.size() &&
          strncasecmp(names_[i].data(), column.data(), column.size()) == 0) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  sqlite3_stmt* stmt_;
  std::vector<std::string> names_;
};

}  // namespace

Status ExecOn(sqlite3* conn, std::string_view sql, const std::vector<Value>& binds, int64_t* changes) {
  StmtPtr stmt;
  if (Status s = Prepare(conn, sql, stmt); !s.ok()) return s;
  if (!stmt) {
    // Blank or comment-only SQL counts as done, unless values were given for it.
    if (changes != nullptr) *changes = 0;
    return binds.empty() ? Status::OK() : Status::Error("sql: no statement given");
  }
  if (Status s = Bind(conn, stmt.get(), binds); !s.ok()) return s;
  int rc;
  // Rows are dropped, but stepping goes on, because a statement is complete only at SQLITE_DONE.
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return Failure(conn);
  if (changes != nullptr) *changes = sqlite3_changes64(conn);
  return Status::OK();
}

Status QueryOn(sqlite3* conn, std::string_view sql, const std::vector<Value>& binds, const RowFn& on_row) {
  StmtPtr stmt;
  if (Status s = Prepare(conn, sql, stmt); !s.ok()) return s;
  // Unlike ExecOn, a query without a statement is an error even with no binds.
  if (!stmt) return Status::Error("sql: no statement given");
  if (Status s = Bind(conn, stmt.get(), binds); !s.ok()) return s;
  StmtRow row(stmt.get());
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    // An empty callback is allowed: the rows are then stepped through only to see that the query
    // works.
    if (on_row) {
      // The callback's own failure is returned as it is, and the remaining rows are not read.
      if (Status s = on_row(row); !s.ok()) return s;
    }
  }
  if (rc != SQLITE_DONE) return Failure(conn);
  return Status::OK();
}

}  // namespace pkg::db
