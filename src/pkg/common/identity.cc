#include "pkg/common/identity.h"

namespace common {

std::string CurTenantIDStr;
std::string CurShopCode;

}  // namespace common
