#pragma once

#include "pkg/db/store.h"
#include "tavlib/common/utils/status.h"

namespace models {

// Brings the six tables of `store` up to date, one after the
// other: creates a missing table, adds the columns a table lacks, keeps the
// columns it has beyond them, then adds the lookup indexes. A statement that
// fails is logged where it fails and the others still run; returns the first
// failure, or OK (a null store is that failure).
tavlib::common::utils::Status Migrate(pkg::db::Store* store);

}  // namespace models
