#include "service/jobs/update_config_info.h"

#include "tavlib/common/log/logger.h"

namespace service::jobs {

nlohmann::ordered_json LocalQuellin::ToJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["localIp"] = LocalIp;
  j["localPort"] = LocalPort;
  j["localImagePath"] = LocalImagePath;
  return j;
}

void UpdateConfigInfo(const cloud::CloudApi& cloud, const host::LocalEndpoint& endpoint, const std::string& image_path) {
  LocalQuellin info{host::GetLocalIp(endpoint.LocalIp), endpoint.Port, image_path};
  // Texts that are not valid UTF-8 (a folder name in another encoding) are
  // sent with replacement characters rather than dropping the report.
  std::string body = info.ToJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  tavlib::common::utils::Status st = cloud.PostLocalInfo(body);
  if (!st.ok()) tavlib::common::log::Logger.Error(st.message());
}

}  // namespace service::jobs
