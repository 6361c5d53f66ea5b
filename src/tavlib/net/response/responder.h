#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tavlib/common/utils/status.h"
#include "tavlib/net/http_server/context.h"

namespace tavlib::net::response {

// Writes one request's answer in the envelope {"code", "data", "msg"}.
struct Responder {
  http_server::Context* C = nullptr;
  std::string ServiceName;
  std::string TenantID;
  std::string ShopCode;
  std::string Version;
  std::optional<common::utils::Status> Error;  // reported to error tracking on failure answers
  bool IsServer = false;

  // Writes the envelope with `http_status` (keeping a content type the handler
  // set), then hands Error to error tracking when the status is neither 200 nor 401.
  void Response(int http_status, int msg_code, const nlohmann::ordered_json& data);
};

}  // namespace tavlib::net::response
