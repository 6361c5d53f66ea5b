#pragma once

#include "service/cloud/cloud_api.h"
#include "service/quellin/client_product_vo.h"

namespace service {

// The shop's cloud product record; all zero and empty when the cloud is
// unreachable or its answer is not accepted. Reports no failure, logs nothing.
ClientProductVO GetCloudInfo(const CloudApi& cloud);

}  // namespace service
