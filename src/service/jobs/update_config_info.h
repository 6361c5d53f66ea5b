#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "service/cloud/cloud_api.h"
#include "service/host/local_ip.h"

namespace service::jobs {

// Where this shop's service can be reached and keeps its images, as reported
// to the cloud.
struct LocalQuellin {
  std::string LocalIp;         // "localIp"
  std::string LocalPort;       // "localPort"
  std::string LocalImagePath;  // "localImagePath"

  nlohmann::ordered_json ToJson() const;
};

// One local endpoint report to the cloud: `endpoint` and `image_path`; a
// failure is logged at error level with its message alone, never fatal,
// never retried.
void UpdateConfigInfo(const cloud::CloudApi& cloud, const host::LocalEndpoint& endpoint, const std::string& image_path);

}  // namespace service::jobs
