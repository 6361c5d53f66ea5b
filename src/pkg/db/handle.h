#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavlib/common/utils/datetime.h"
#include "tavlib/common/utils/status.h"

namespace pkg::db {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

// A value bound to a statement parameter or read from a column.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

// Binds an optional time in its stored text form, NULL when absent.
Value TimeValue(const std::optional<tavlib::common::utils::Time>& t);

// One result row; columns are looked up by name (as the statement names them).
// Missing columns and NULL read as empty / 0 / absent.
class Row {
 public:
  virtual ~Row() = default;
  virtual bool Has(std::string_view column) const = 0;
  virtual bool IsNull(std::string_view column) const = 0;
  virtual std::string Text(std::string_view column) const = 0;
  virtual int64_t Int(std::string_view column) const = 0;
  virtual double Real(std::string_view column) const = 0;
  // A stored time column: absent when NULL or unparsable.
  std::optional<tavlib::common::utils::Time> Time(std::string_view column) const;
};

using RowFn = std::function<Status(const Row&)>;

// Where statements run: the process-wide store (each call on a pooled
// connection) or one transaction (every call on its connection). Models hold
// a non-owning Handle*.
class Handle {
 public:
  virtual ~Handle() = default;
  // Runs one statement with `binds`; `changes` receives sqlite3_changes().
  virtual Status Exec(std::string_view sql, const std::vector<Value>& binds = {},
                      int64_t* changes = nullptr) = 0;
  // Runs one query and calls `on_row` for each row; a failure of `on_row` stops it.
  virtual Status Query(std::string_view sql, const std::vector<Value>& binds, const RowFn& on_row) = 0;
  // SQLite's limit on bound parameters of one statement on this handle.
  virtual int MaxBoundParameters() = 0;
  // Runs a query whose one row holds a count in its first column named `n`.
  // The store answers a count it has already made from its cache while the
  // database has not changed since (by any connection or process).
  virtual Result<int64_t> Count(std::string_view sql, const std::vector<Value>& binds);
};

}  // namespace pkg::db
