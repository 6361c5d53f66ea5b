#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "service/cloud/cloud_api.h"
#include "service/result.h"
#include "service/status_report/quellin_info.h"

namespace service::status_report {

// Set on a status report whose cloud figures come from an earlier query of
// the cloud (the current one did not answer in time): their age in seconds.
constexpr const char* kCloudInfoAgeHeader = "X-Cloud-Info-Age";

// The status report with what its answer says of it.
struct QuellinReport {
  QuellinInfo Info;
  // Set when the cloud figures come from an earlier query: their age.
  std::optional<std::chrono::seconds> CloudAge;
};

// The status report. It reads only the scope's store; tenant and shop come
// from this shop's own identity. It holds only the parts handed to it.
struct QuellinService {
  const cloud::CloudApi* Cloud = nullptr;  // not owned; none leaves the cloud figures at zero
  std::string ImagePath;            // the volume reported as the local disk; empty reports none

  // Always a value: the QuellinInfo of this shop for computer `computer_sn`;
  // what cannot be had stays at zero.
  Result<QuellinReport> GetQuellinInfo(const Scope& scope, const std::string& computer_sn) const;
};

}  // namespace service::status_report
