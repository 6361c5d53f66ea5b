#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dto/data.h"
#include "routers/api/v1/examine_tenant.h"
#include "service/result.h"
#include "tavlib/common/utils/status.h"
#include "tavlib/net/response/responder.h"

// The steps every API handler shares around its service.
namespace routers::api::v1 {

// A Responder for this request with the handler's label for error reports.
tavlib::net::response::Responder MakeResponder(tavlib::net::http_server::Context& c, std::string service_name);

// Runs ExamineTenant with `store`; on failure answers 500 / 10000 with the failure's text,
// attaches the failure for error tracking and returns an empty optional.
std::optional<TenantDTO> CheckTenant(tavlib::net::response::Responder& r, pkg::db::Store* store);

// Decodes the request body with `decode` (given the body itself). On failure the
// status line is fixed at 400 and the envelope answers message code 500 with
// "请检查参数" (so the body's "code" reads 500), labelled as JSON like every
// envelope; returns false.
bool BindJSON(tavlib::net::response::Responder& r,
              const std::function<tavlib::common::utils::Status(const std::string& body)>& decode);

// The request's scope for a service: the store and the tenant's identity.
service::Scope ScopeOf(const TenantDTO& tenant);

// The one mapping of a service failure to the envelope: 500 / 10000 with
// "resultCode" "500" and the failure's text; a cut-off operation has an empty
// "resultCode" and null "resultData".
void AnswerError(tavlib::net::response::Responder& r, const service::Error& error);
// A success: 200 / 0 with "resultCode" "200" and `value`.
void AnswerValue(tavlib::net::response::Responder& r, nlohmann::ordered_json value);

// Answers a typed result: its value, written by `to_json`, as 200 / 0 with
// "resultCode" "200"; a failure as AnswerError does.
template <typename T, typename ToJson>
void AnswerResult(tavlib::net::response::Responder& r, const service::Result<T>& result, ToJson&& to_json) {
  if (!result.ok()) return AnswerError(r, result.error());
  AnswerValue(r, to_json(*result));
}

// The same for results whose value is JSON as it stands (texts, JSON values).
template <typename T>
void AnswerResult(tavlib::net::response::Responder& r, const service::Result<T>& result) {
  AnswerResult(r, result, [](const T& v) { return nlohmann::ordered_json(v); });
}

}  // namespace routers::api::v1
