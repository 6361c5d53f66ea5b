#pragma once

#include <string>
#include <string_view>

#include "tavlib/net/http_server/engine.h"

namespace routers {

// The path prefix that the access token guards.
inline constexpr std::string_view kGuardedPrefix = "/api/v1";

// The token carried by an "Authorization: Bearer <token>" value (scheme in
// any letter case), or "" when the value has another form.
std::string_view BearerToken(std::string_view authorization);

// Middleware that answers every request below kGuardedPrefix whose bearer
// token is missing or differs from `token` with status 401 and the envelope,
// and stops it there. OPTIONS passes, so that browsers' preflight works.
// `token` must not be empty; it is never written anywhere.
tavlib::net::http_server::Middleware TokenCheck(std::string token);

}  // namespace routers
