#pragma once

#include <string>

namespace pkg::common {

// The configured tenant number as decimal text ("0" when not configured).
// Written once at start-up before any thread starts, read-only afterwards.
extern std::string CurTenantIDStr;

// The shop code of this shop; empty when not configured. Written once at
// start-up before any thread starts, read-only afterwards.
extern std::string CurShopCode;

}  // namespace pkg::common
