/*
 * Queries the cloud and unpacks the accepted answer into a product record, falling back to a
 * default one at either step.
 */
#include "service/quellin/cloud_info.h"

#include "service/cloud/cloud_api.h"
#include "tavlib/net/tavhttp/envelope.h"

namespace service {

ClientProductVO GetCloudInfo(const CloudApi& cloud) {
  auto body = cloud.QueryClientProductInfo();
  if (!body.ok()) return {};
  auto payload = tavlib::net::tavhttp::AcceptedResultData(*body);
  if (!payload) return {};
  return ClientProductVO::FromJson(*payload);
}

}  // namespace service
