#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dto/data.h"
#include "routers/api/v1/examine_tenant.h"
#include "tavlib/common/utils/status.h"
#include "tavlib/net/app/responder.h"

// The steps every API handler shares around its service.
namespace routers::api::v1 {

// A Responder for this request with the handler's label for error reports.
tavlib::net::app::Responder MakeResponder(tavlib::net::engine::Context& c, std::string service_name);

// Runs ExamineTenant; on failure answers 500 / 10000 with the failure's text,
// attaches the failure for error tracking and returns an empty optional.
std::optional<TenantDTO> CheckTenant(tavlib::net::app::Responder& r);

// Decodes the request body with `decode` (given the body itself). On failure the
// status line is fixed at 400 and the envelope answers message code 500 with
// "请检查参数" (so the body's "code" reads 500), labelled as JSON like every
// envelope; returns false.
bool BindJSON(tavlib::net::app::Responder& r,
              const std::function<tavlib::common::utils::Status(const std::string& body)>& decode);

// Answers a service result: "200" -> 200 / 0, anything else -> 500 / 10000.
void AnswerService(tavlib::net::app::Responder& r, const dto::Data& d);

}  // namespace routers::api::v1
