#pragma once

#include <vector>

namespace models {

// One column of a table as the schema step declares it: lower_snake name and
// its SQLite type word ("text", "integer", "real", "timestamp", "datetime").
struct Column {
  const char* Name;
  const char* Type;
};

using Columns = std::vector<Column>;

}  // namespace models
