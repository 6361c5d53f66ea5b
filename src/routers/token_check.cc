/*
 * Puts one shared token in front of the API paths. The middleware lets OPTIONS requests and paths
 * outside the guarded prefix through, then takes the token out of the Authorization header and
 * compares it with the configured one. A match runs the rest of the chain; a missing or different
 * token is answered with 401 and the chain is aborted.
 */
#include "routers/token_check.h"

#include <utility>

#include "dto/data.h"
#include "tavlib/common/utils/constant_time.h"
#include "tavlib/net/message_codes/msg.h"
#include "tavlib/net/response/responder.h"

namespace routers {

namespace {

constexpr std::string_view kScheme = "bearer";
constexpr int kUnauthorized = 401;

bool IsGuarded(std::string_view path) {
  if (path.substr(0, kGuardedPrefix.size()) != kGuardedPrefix) return false;
  // "/api/v1" and "/api/v1/x" are guarded, but "/api/v10" is not, because the prefix must end at a
  // slash or at the end of the path.
  return path.size() == kGuardedPrefix.size() || path[kGuardedPrefix.size()] == '/';
}

bool SchemeMatches(std::string_view word) {
  if (word.size() != kScheme.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char ch = word[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

// The result points into `authorization`, so the caller must keep that text alive while using it.
std::string_view BearerToken(std::string_view authorization) {
  size_t space = authorization.find(' ');
  if (space == std::string_view::npos || !SchemeMatches(authorization.substr(0, space))) return {};
  std::string_view rest = authorization.substr(space);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

tavlib::net::http_server::Middleware TokenCheck(std::string token) {
  return [token = std::move(token)](tavlib::net::http_server::Context& c, const std::function<void()>& next) {
    if (c.Method() == "OPTIONS" || !IsGuarded(c.Path())) {
      next();
      return;
    }
    std::string authorization = c.Header("Authorization");
    std::string_view presented = BearerToken(authorization);
    if (!presented.empty() && tavlib::common::utils::ConstantTimeEquals(presented, token)) {
      next();
      return;
    }
    // No failure is attached: a refused token is the client's mistake, not a
    // fault to report, and the report would carry nothing but the request.
    tavlib::net::response::Responder r;
    r.C = &c;
    r.ServiceName = "TokenCheck";
    r.Response(kUnauthorized, tavlib::net::message_codes::kErrorAuthCheckTokenFail,
               dto::Fail(tavlib::net::message_codes::GetMsg(tavlib::net::message_codes::kErrorAuthCheckTokenFail)).ToJson());
    c.Abort();
  };
}

}  // namespace routers
