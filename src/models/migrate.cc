#include "models/migrate.h"

namespace models {

void Migrate() {}

}  // namespace models
