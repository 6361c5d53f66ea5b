/*
 * Queries the cloud for the product record, unwraps the accepted result and parses it, falling
 * back to a default record when the query or the unwrapping fails.
 */
#include "service/status_report/cloud_info.h"

#include "service/cloud/cloud_api.h"
#include "tavlib/net/cloud_client/envelope.h"

namespace service::status_report {

ClientProductVO GetCloudInfo(const cloud::CloudApi& cloud) {
  auto body = cloud.QueryClientProductInfo();
  if (!body.ok()) return {};
  auto payload = tavlib::net::cloud_client::AcceptedResultData(*body);
  if (!payload) return {};
  return ClientProductVO::FromJson(*payload);
}

}  // namespace service::status_report
