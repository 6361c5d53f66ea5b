/*
 * Turns the JSON configuration file into the record the rest of the process reads. Two static
 * field tables tie each key to a member, and ReadAppConfig decodes the file's text through them,
 * then checks the token and fills in default URLs. LoadJsonConfig runs that on the shared
 * AppConfig, stops the process on failure, and reads the file a second time only to report keys
 * that clash by letter case.
 */
#include "pkg/setting/app_config.h"

#include "pkg/common/identity.h"
#include "platform/config_text.h"
#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/json_decode.h"
#include "tavlib/common/utils/json_duplicate_keys.h"
#include "tavlib/common/utils/load_json_config.h"

namespace pkg::setting {

AppConfigRecord AppConfig;

using tavlib::common::utils::JsonFields;
using tavlib::common::utils::Status;

namespace {

// What Notepad puts before the text of a file saved as UTF-8.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

const JsonFields<Url>& UrlFields() {
  // Built once, on the first call; being static, the table outlives every caller that holds the
  // reference.
  static const JsonFields<Url> fields = [] {
    JsonFields<Url> f("AppConfig.Url");
    f.Text("QuellinUrl", &Url::QuellinUrl).Text("DevopsUrl", &Url::DevopsUrl);
    return f;
  }();
  return fields;
}

// The file's keys: one line per key.
const JsonFields<AppConfigRecord>& AppConfigFields() {
  static const JsonFields<AppConfigRecord> fields = [] {
    JsonFields<AppConfigRecord> f("AppConfig");
    // The inherited members go into the same table, so their keys stand beside the service's own.
    tavlib::common::config::JsonConfig::AddFields(f);
    f.Text("ImagePath", &AppConfigRecord::ImagePath)
        .Text("Port", &AppConfigRecord::Port)
        .Int32("BrowserPort", &AppConfigRecord::BrowserPort)
        .Int32("TenantID", &AppConfigRecord::TenantID)
        .Text("LocalIp", &AppConfigRecord::LocalIp)
        .Object("Url", &AppConfigRecord::Url, UrlFields())
        .Text("ShopCode", &AppConfigRecord::ShopCode)
        .Text("ApiToken", &AppConfigRecord::ApiToken)
        .Int32("RetentionDays", &AppConfigRecord::RetentionDays)
        .Int32("MinFreeMB", &AppConfigRecord::MinFreeMB)
        .Bool("PruneNotUploaded", &AppConfigRecord::PruneNotUploaded)
        .TextList("AllowedHosts", &AppConfigRecord::AllowedHosts)
        .TextList("AllowedOrigins", &AppConfigRecord::AllowedOrigins);
    return f;
  }();
  return fields;
}

}  // namespace

// A failed read leaves `out` at its zero values; a failed token check leaves the decoded values in
// it, without the URL defaults.
Status ReadAppConfig(const std::string& path, AppConfigRecord* out, bool* skipped_bom) {
  *out = AppConfigRecord{};
  if (skipped_bom != nullptr) *skipped_bom = false;
  auto text = tavlib::common::utils::ReadConfigFile(path);
  if (!text.ok()) return text.status();
  std::string_view content = *text;
  if (platform::SkipsConfigByteOrderMark() && content.starts_with(kUtf8Bom)) {
    content.remove_prefix(kUtf8Bom.size());
    if (skipped_bom != nullptr) *skipped_bom = true;
  }
  // Both calls get the view with the mark already cut, so the failure is explained from the same
  // text that was decoded.
  Status s = tavlib::common::utils::ExplainConfigFailure(AppConfigFields().Decode(content, out), content);
  if (!s.ok()) return s;
  // Requests carry the token without surrounding blanks, so such a token
  // could never match.
  const std::string& token = out->ApiToken;
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  // The empty test comes first because front() and back() are undefined on an empty string. "abc "
  // fails here, "a b" passes.
  if (!token.empty() && (blank(token.front()) || blank(token.back()))) {
    return Status::Error("ApiToken 的首尾不能有空白字符");
  }
  // Runs after decoding, so a key that is missing and one set to "" both get the default.
  if (out->Url.QuellinUrl.empty()) out->Url.QuellinUrl = kDefaultQuellinUrl;
  if (out->Url.DevopsUrl.empty()) out->Url.DevopsUrl = kDefaultDevopsUrl;
  return Status::OK();
}

void LoadJsonConfig(const std::string& path) {
  bool skipped_bom = false;
  Status s = ReadAppConfig(path, &AppConfig, &skipped_bom);
  // StartupFailureText recognises this failure by the same opening words (kConfigPrefix); change
  // both together, or it is explained as a tray failure.
  if (!s.ok()) tavlib::common::log::Logger.Fatal("打开配置文件报错：" + s.message());
  if (skipped_bom) tavlib::common::log::Logger.Info("配置文件以 UTF-8 BOM 开头（记事本保存时加的），已跳过");
  // A key written twice in different letter case counts once (as decoding
  // decides); say so, as the value that lost may be the one meant.
  auto text = tavlib::common::utils::ReadConfigFile(path);
  // A failed second read only skips the warnings, as AppConfig is already filled.
  if (text.ok()) {
    std::string_view content = *text;
    if (skipped_bom) content.remove_prefix(kUtf8Bom.size());
    for (const std::string& keys : tavlib::common::utils::KeysDifferingOnlyInCase(content)) {
      tavlib::common::log::Logger.Error("配置文件中同一配置项出现多次（仅字母大小写不同），只有一个生效：" + keys);
    }
  }
  pkg::common::CurTenantIDStr = std::to_string(AppConfig.TenantID);
}

}  // namespace pkg::setting
