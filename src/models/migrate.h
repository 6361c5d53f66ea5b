#pragma once

namespace models {

// Creates each of the six tables that is missing and adds the columns a table
// lacks, one table after the other. Reports nothing.
void Migrate();

}  // namespace models
