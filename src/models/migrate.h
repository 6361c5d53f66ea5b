#pragma once

namespace models {

// Brings the six tables of the process-wide store up to date, one after the
// other: creates a missing table, adds the columns a table lacks, keeps the
// columns it has beyond them, then adds the lookup indexes. Reports nothing;
// a table that cannot be created shows up later as the queries' failure.
void Migrate();

}  // namespace models
