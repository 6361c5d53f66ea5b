#pragma once

#include "service/cloud/cloud_api.h"
#include "service/status_report/client_product_vo.h"

namespace service::status_report {

// The shop's cloud product record; all zero and empty when the cloud is
// unreachable or its answer is not accepted. Reports no failure, logs nothing.
ClientProductVO GetCloudInfo(const cloud::CloudApi& cloud);

}  // namespace service::status_report
