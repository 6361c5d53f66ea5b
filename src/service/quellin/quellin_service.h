#pragma once

#include <string>

#include "dto/data.h"
#include "pkg/db/store.h"
#include "service/cloud/cloud_api.h"
#include "tavlib/net/engine/context.h"

namespace service {

// Set on a status report whose cloud figures come from an earlier query of
// the cloud (the current one did not answer in time): their age in seconds.
constexpr const char* kCloudInfoAgeHeader = "X-Cloud-Info-Age";

// The status report's service record, built afresh for each request. The
// report reads only Db; tenant and shop come from this shop's own identity.
struct QuellinService {
  db::Store* Db = nullptr;
  tavlib::net::engine::Context* C = nullptr;
  std::string TenantID;
  std::string ShopCode;
  const CloudApi* Cloud = nullptr;  // not owned; none leaves the cloud figures at zero
  std::string ImagePath;            // the volume reported as the local disk; empty reports none

  // Always "200" with the QuellinInfo of this shop for computer `computer_sn`;
  // what cannot be had stays at zero.
  dto::Data GetQuellinInfo(const std::string& computer_sn);
};

}  // namespace service
