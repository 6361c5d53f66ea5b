#include "pkg/setting/app_config.h"

#include "pkg/common/identity.h"
#include "tavlib/common/tavlog/logger.h"
#include "tavlib/common/utils/json_decode.h"
#include "tavlib/common/utils/load_json_config.h"

namespace setting {

AppConfigRecord AppConfig;

using tavlib::common::utils::JsonFields;
using tavlib::common::utils::Status;

Status ReadAppConfig(const std::string& path, AppConfigRecord* out) {
  *out = AppConfigRecord{};
  JsonFields url_fields("AppConfig.Url");
  url_fields.Text("QuellinUrl", &out->Url.QuellinUrl).Text("DevopsUrl", &out->Url.DevopsUrl);

  JsonFields fields("AppConfig");
  out->AddFields(fields);
  fields.Text("ImagePath", &out->ImagePath)
      .Text("Port", &out->Port)
      .Int32("BrowserPort", &out->BrowserPort)
      .Int32("TenantID", &out->TenantID)
      .Text("LocalIp", &out->LocalIp)
      .Object("Url", [&url_fields](const nlohmann::ordered_json& v) { return url_fields.Decode(v); })
      .Text("ShopCode", &out->ShopCode)
      .Text("ApiToken", &out->ApiToken)
      .Int32("RetentionDays", &out->RetentionDays)
      .Int32("MinFreeMB", &out->MinFreeMB)
      .Bool("PruneNotUploaded", &out->PruneNotUploaded);

  Status s = tavlib::common::utils::LoadJsonConfig(path, fields);
  if (!s.ok()) return s;
  if (out->Url.QuellinUrl.empty()) out->Url.QuellinUrl = kDefaultQuellinUrl;
  if (out->Url.DevopsUrl.empty()) out->Url.DevopsUrl = kDefaultDevopsUrl;
  return Status::OK();
}

void LoadJsonConfig(const std::string& path) {
  Status s = ReadAppConfig(path, &AppConfig);
  if (!s.ok()) tavlib::common::tavlog::Logger.Fatal("打开配置文件报错：" + s.message());
  common::CurTenantIDStr = std::to_string(AppConfig.TenantID);
}

}  // namespace setting
