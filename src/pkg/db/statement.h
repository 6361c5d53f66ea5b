#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pkg/db/handle.h"

struct sqlite3;

namespace pkg::db {

// Runs one statement on `conn` (which the caller holds alone) with `binds`.
Status ExecOn(sqlite3* conn, std::string_view sql, const std::vector<Value>& binds, int64_t* changes);
// Runs one query on `conn` and hands each row to `on_row`.
Status QueryOn(sqlite3* conn, std::string_view sql, const std::vector<Value>& binds, const RowFn& on_row);

}  // namespace pkg::db
