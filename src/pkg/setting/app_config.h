#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavlib/common/config/json_config.h"
#include "tavlib/common/utils/status.h"

namespace pkg::setting {

inline constexpr const char* kDefaultQuellinUrl = "https://quellin.cloud.example.com/saas-quellin-service";
inline constexpr const char* kDefaultDevopsUrl = "https://devops.cloud.example.com/saas-devops-service";

// Base URLs of the two cloud services; the services append their API paths.
struct Url {
  std::string QuellinUrl;
  std::string DevopsUrl;
};

// The configuration file's record: the shared block's keys, then the service's own.
struct AppConfigRecord : tavlib::common::config::JsonConfig {
  std::string ImagePath;
  std::string Port;  // decimal digits, written as a JSON string
  int32_t BrowserPort = 0;
  int32_t TenantID = 0;
  std::string LocalIp;
  pkg::setting::Url Url;
  std::string ShopCode;
  // When set, every API request must carry "Authorization: Bearer <ApiToken>".
  // A secret: never logged, reported or answered.
  std::string ApiToken;
  int32_t RetentionDays = 0;  // image files of older entries are removed; 0 keeps them
  int32_t MinFreeMB = 0;      // oldest image files go while the image disk has less free; 0 no floor
  bool PruneNotUploaded = false;  // also prune entries the cloud has not received
  // Further names of this computer that requests may be addressed to (Host),
  // besides IP literals, localhost and the computer's own names.
  std::vector<std::string> AllowedHosts;
  // Web origins that get CORS answers; empty answers every origin with "*".
  std::vector<std::string> AllowedOrigins;
};

// The process-wide configuration, filled by LoadJsonConfig before any thread
// starts and only read afterwards.
extern AppConfigRecord AppConfig;

// Reads `path` into `out` (reset to zero values first) and fills empty base
// URLs with their defaults; the failure carries the opening or decoding text.
// `skipped_bom`, when given, tells whether a leading byte-order mark was read past.
tavlib::common::utils::Status ReadAppConfig(const std::string& path, AppConfigRecord* out,
                                            bool* skipped_bom = nullptr);

// Fills AppConfig and pkg::common::CurTenantIDStr from `path`; a file that cannot be
// opened or decoded ends the process through a fatal log line.
void LoadJsonConfig(const std::string& path);

}  // namespace pkg::setting
