#pragma once

#include <chrono>
#include <optional>

#include "service/cloud/cloud_api.h"
#include "service/status_report/client_product_vo.h"

namespace service::status_report {

// The cloud product record as the status report may show it: never waiting
// for the cloud longer than `wait`.
struct RecentCloudInfo {
  ClientProductVO Product;
  // How old the record is when it comes from an earlier query because the
  // current one did not end within the wait; none when it is fresh or when
  // no query has ended yet (then the record is all zero).
  std::optional<std::chrono::seconds> Age;
};

// Starts a query of the cloud unless one is already running (every caller
// meanwhile shares it), waits for it at most `wait`, and gives its result, or
// else the result of the last query that ended, with its age. A cloud that
// accepts and never answers thus holds one query thread, not every report.
RecentCloudInfo CloudInfoWithin(const cloud::CloudApi& cloud, std::chrono::milliseconds wait);

// How long the status report waits for the cloud.
constexpr std::chrono::milliseconds kCloudInfoWait{1500};

}  // namespace service::status_report
