/*
 * Holds the shared steps around a service call: making the responder, checking the tenant,
 * decoding the body and writing the envelope. The responder made first is passed through all later
 * steps and carries the context, label and error details. CheckTenant and BindJSON write the
 * failure answer themselves, so a caller only has to return.
 */
#include "routers/api/v1/handler_util.h"

#include "tavlib/common/utils/json_decode.h"
#include "tavlib/net/message_codes/msg.h"

namespace routers::api::v1 {

namespace message_codes = tavlib::net::message_codes;
using tavlib::common::utils::Status;

tavlib::net::response::Responder MakeResponder(tavlib::net::http_server::Context& c, std::string service_name) {
  tavlib::net::response::Responder r;
  // Keeps a pointer, so the responder must not outlive the request's context.
  r.C = &c;
  r.ServiceName = std::move(service_name);
  return r;
}

std::optional<TenantDTO> CheckTenant(tavlib::net::response::Responder& r, pkg::db::Store* store) {
  auto tenant = ExamineTenant(*r.C, r, store);
  if (!tenant.ok()) {
    // Set before Response so that the failure is already attached when the answer is written.
    r.Error = tenant.status();
    r.Response(500, message_codes::kServerError, dto::Fail(tenant.message()).ToJson());
    return std::nullopt;
  }
  return std::move(*tenant);
}

bool BindJSON(tavlib::net::response::Responder& r,
              const std::function<Status(const std::string& body)>& decode) {
  // The decoder runs once, before this function returns, so it may capture the caller's locals by
  // reference.
  if (decode(r.C->Body()).ok()) return true;
  // The status line is fixed before the envelope is written, so the JSON label
  // has to be set here too: the envelope alone would come too late for it.
  r.C->SetHeader("Content-Type", "application/json; charset=utf-8");
  // Fixes the HTTP status at 400 first; the 500 passed to Response below then shows only as the
  // envelope's "code".
  r.C->CommitStatus(400);
  r.Response(500, message_codes::kError, dto::Fail("请检查参数").ToJson());
  return false;
}

service::Scope ScopeOf(const TenantDTO& tenant) {
  // The token is left out, so services working from a scope do not see it.
  return service::Scope{tenant.Db, tenant.TenantID, tenant.ShopCode};
}

void AnswerError(tavlib::net::response::Responder& r, const service::Error& error) {
  // An interrupted operation drops its message; any other kind puts error.Message in the envelope.
  dto::Data d = error.Kind == service::ErrorKind::kInterrupted ? dto::Data{"", nullptr} : dto::Fail(error.Message);
  r.Response(500, message_codes::kServerError, d.ToJson());
}

void AnswerValue(tavlib::net::response::Responder& r, nlohmann::ordered_json value) {
  r.Response(200, message_codes::kSuccess, dto::Ok(std::move(value)).ToJson());
}

}  // namespace routers::api::v1
