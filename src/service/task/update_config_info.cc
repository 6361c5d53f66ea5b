#include "service/task/update_config_info.h"

#include "tavlib/common/tavlog/logger.h"

namespace service::task {

nlohmann::ordered_json LocalQuellin::ToJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["localIp"] = LocalIp;
  j["localPort"] = LocalPort;
  j["localImagePath"] = LocalImagePath;
  return j;
}

void UpdateConfigInfo(const CloudApi& cloud, const LocalEndpoint& endpoint, const std::string& image_path) {
  LocalQuellin info{GetLocalIp(endpoint.LocalIp), endpoint.Port, image_path};
  // Texts that are not valid UTF-8 (a folder name in another encoding) are
  // sent with replacement characters rather than dropping the report.
  std::string body = info.ToJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  tavlib::common::utils::Status st = cloud.PostLocalInfo(body);
  if (!st.ok()) tavlib::common::tavlog::Logger.Error(st.message());
}

}  // namespace service::task
