#include "service/task/update_config_info.h"

#include "pkg/setting/app_config.h"
#include "service/cloud/cloud_api.h"
#include "service/task/local_ip.h"
#include "tavlib/common/tavlog/logger.h"

namespace service::task {

nlohmann::ordered_json LocalQuellin::ToJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["localIp"] = LocalIp;
  j["localPort"] = LocalPort;
  j["localImagePath"] = LocalImagePath;
  return j;
}

void UpdateConfigInfo() {
  LocalQuellin info{GetLocalIp(), setting::AppConfig.Port, setting::AppConfig.ImagePath};
  // Texts that are not valid UTF-8 (a folder name in another encoding) are
  // sent with replacement characters rather than dropping the report.
  std::string body = info.ToJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  tavlib::common::utils::Status st = PostLocalInfo(body);
  if (!st.ok()) tavlib::common::tavlog::Logger.Error(st.message());
}

}  // namespace service::task
