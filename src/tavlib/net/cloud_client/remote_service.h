#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_transport.h"
#include "tavlib/common/utils/status.h"

namespace tavlib::net::cloud_client {

// One call to a cloud service. Fill a fresh record per call; it logs nothing,
// never retries and keeps no state, so calls may run on any thread at once.
struct TavRemoteService {
  std::string URL;       // complete URL: scheme, host, port, path and query
  std::string TenantID;  // sent as "Tenantid" unless empty
  std::string ShopCode;  // sent as "Shopcode" unless empty
  platform::Transport* Via = nullptr;  // the HTTP library to use; the platform's when null

  // The whole body of an answer with status 200..207, or a failure whose
  // message follows the cloud's error conventions (see FailedStatusMessage).
  common::utils::Result<std::string> NewGet(std::optional<std::string_view> body = std::nullopt) const;
  common::utils::Result<std::string> NewPost(std::string_view body) const;

 private:
  common::utils::Result<std::string> Call(const char* method, std::optional<std::string_view> body) const;
};

}  // namespace tavlib::net::cloud_client
