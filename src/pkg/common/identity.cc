/*
 * Defines the process-wide identity strings, both empty until start-up assigns them.
 */
#include "pkg/common/identity.h"

namespace pkg::common {

std::string CurTenantIDStr;
std::string CurShopCode;

}  // namespace pkg::common
