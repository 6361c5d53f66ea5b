/*
 * Checks the bearer token guard of the API. BearerToken takes the token out of an Authorization
 * value, and TokenCheck compares it with the configured one before a handler may run. The engine
 * tests put the guard behind CORS and send requests through Serve, so status and body show which
 * step answered.
 */
#include "routers/token_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tavlib/net/http_server/test_context.h"
#include "tavlib/net/cors/cors.h"
#include "tavlib/net/http_server/engine.h"

namespace routers {
namespace {

using tavlib::net::http_server::Context;
using tavlib::net::http_server::Engine;
using tavlib::net::http_server::testing::MakeContext;

constexpr const char* kToken = "abc123";
constexpr const char* kRefused =
    R"({"code":401,"data":{"resultCode":"500","resultData":"Token鉴权失败"},"msg":"Token鉴权失败"})";

// An empty result means no usable token. The scheme matches in any letter case and must be
// followed by a space; further spaces before the token are dropped, while those inside it stay. A
// tab or a leading space makes the value unusable.
TEST(BearerTokenTest, TakesTheTokenOfTheBearerSchemeOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Bearer abc", "abc"},   {"bearer abc", "abc"},   {"BEARER   abc", "abc"},
      {"Bearer a b", "a b"},   {"Bearer", ""},          {"Bearer ", ""},
      {"Basic abc", ""},       {"abc", ""},             {"Bearerabc", ""},
      {"", ""},                {" Bearer abc", ""},     {"Bearer\tabc", ""},
  };
  for (const auto& [header, token] : cases) EXPECT_EQ(BearerToken(header), token) << header;
}

// The engine order of the service: CORS answers preflight, then the check.
Engine Guarded() {
  Engine e;
  // A browser's preflight carries no Authorization header, so Cors has to answer it before the
  // guard; swapped, the OPTIONS case would get 401.
  e.Use(tavlib::net::cors::Cors());
  e.Use(TokenCheck(kToken));
  e.Handle("GET", "/api/v1/quellin/info", [](Context& c) { c.Write(200, "text/plain", "handled"); });
  // Shares its first letters with the guarded prefix but is a different path segment, so it must
  // stay open.
  e.Handle("GET", "/api/v1x", [](Context& c) { c.Write(200, "text/plain", "outside"); });
  e.Handle("GET", "/ui/", [](Context& c) { c.Write(200, "text/plain", "outside"); });
  return e;
}

TEST(TokenCheckTest, GuardsTheApiPrefixOnly) {
  Engine e = Guarded();
  struct Case {
    std::string method;
    std::string target;
    std::string authorization;  // "-" for none
    int status;
    std::string body;
  };
  // "abc12" and "abc1234" are one character short and one too long, so a match on a prefix would
  // fail here. An unknown path below the prefix gets 401 rather than a not-found answer, and
  // /api/v1 itself is guarded too.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/quellin/info", "Bearer abc123", 200, "handled"},
      {"GET", "/api/v1/quellin/info?x=1", "bearer abc123", 200, "handled"},
      {"GET", "/api/v1/quellin/info", "-", 401, kRefused},
      {"GET", "/api/v1/quellin/info", "Bearer abc12", 401, kRefused},
      {"GET", "/api/v1/quellin/info", "Bearer abc1234", 401, kRefused},
      {"GET", "/api/v1/quellin/info", "Token abc123", 401, kRefused},
      {"GET", "/api/v1/quellin/nothing", "-", 401, kRefused},
      {"GET", "/api/v1", "-", 401, kRefused},
      {"GET", "/api/v1/", "-", 401, kRefused},
      {"GET", "/api/v1x", "-", 200, "outside"},
      {"GET", "/ui/", "-", 200, "outside"},
      {"OPTIONS", "/api/v1/quellin/info", "-", 200, "\"Options Request!\""},
  };
  for (const Case& k : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (k.authorization != "-") headers.emplace_back("Authorization", k.authorization);
    Context c = MakeContext(k.method, k.target, headers);
    e.Serve(c);
    EXPECT_EQ(c.StatusCode(), k.status) << k.method << " " << k.target << " " << k.authorization;
    EXPECT_EQ(c.Res().body, k.body) << k.method << " " << k.target << " " << k.authorization;
  }
}

}  // namespace
}  // namespace routers
