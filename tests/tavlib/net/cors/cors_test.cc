/*
 * Runs the Cors middleware inside an Engine and checks the headers of the answers. A request with
 * a non-empty Origin gets the header set, with a star or, when a list is configured, the matching
 * origin; paths under a same-origin prefix get none. OPTIONS is answered by the middleware itself,
 * before routing matters. Handlers run after the headers are set and can therefore replace them.
 */
#include "tavlib/net/cors/cors.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tavlib/net/http_server/engine.h"
#include "tavlib/net/http_server/test_context.h"

namespace tavlib::net::cors {
namespace {

using http_server::Context;
using http_server::testing::MakeContext;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Names, values and order are all compared, so the irregular spacing in the lists is part of what
// is expected. The fourth entry, index 3, is the one the replacing test looks at.
const Headers kCorsHeaders = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE,UPDATE"},
    {"Access-Control-Allow-Headers",
     "Authorization, Content-Length, X-CSRF-Token, Token,session,X_Requested_With,Accept, Origin, Host, Connection, "
     "Accept-Encoding, Accept-Language,DNT, X-CustomHeader, Keep-Alive, User-Agent, X-Requested-With, "
     "If-Modified-Since, Cache-Control, Content-Type, Pragma, tenantId, shopCode"},
    {"Access-Control-Expose-Headers",
     "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers,Cache-Control,Content-Language,"
     "Content-Type,Expires,Last-Modified,Pragma,FooBar, tenantId, shopCode"},
    {"Access-Control-Max-Age", "172800"},
    {"Access-Control-Allow-Credentials", "false"},
};

// Builds an engine with the default options and two routes: one leaves the CORS headers alone, the
// other sets one of them again.
http_server::Engine WithCors() {
  http_server::Engine e;
  e.Use(Cors());
  e.Handle("GET", "/api/v1/quellin/info", [](Context& c) { c.JSON(200, {{"code", 0}}); });
  e.Handle("POST", "/api/v1/quellin/getDailyRecordExcel", [](Context& c) {
    c.SetHeader("Access-Control-Expose-Headers", "Content-Disposition");
    c.Write(200, "application/octet-stream", "xlsx");
  });
  return e;
}

TEST(CorsTest, OptionsAnswersTheJsonStringOnAnyPath) {
  http_server::Engine e = WithCors();
  // The second and third paths have no route here and would be 404 for other methods; the
  // middleware has to answer OPTIONS first.
  for (const char* target : {"/api/v1/quellin/info", "/api/v1/quellin/uploadImages", "/no/such/path", "/images/x"}) {
    for (bool origin : {true, false}) {
      SCOPED_TRACE(std::string(target) + (origin ? " with Origin" : " without Origin"));
      Context c = MakeContext("OPTIONS", target, origin ? Headers{{"Origin", "http://shop.local"}} : Headers{});
      e.Serve(c);
      EXPECT_EQ(c.StatusCode(), 200);
      EXPECT_EQ(c.Res().body, "\"Options Request!\"");
      // Without an Origin header the answer is the same except that the six CORS headers are
      // missing.
      Headers expected = origin ? kCorsHeaders : Headers{};
      // Content-Type comes last because the CORS headers are set before the body is written.
      expected.emplace_back("Content-Type", "application/json; charset=utf-8");
      EXPECT_EQ(c.Res().headers, expected);
    }
  }
}

TEST(CorsTest, HeadersOnlyWithANonEmptyOrigin) {
  http_server::Engine e = WithCors();
  struct Case {
    Headers request;
    bool cors;
  };
  // An Origin header that is present but empty counts as none.
  for (const auto& tc : std::vector<Case>{{{{"Origin", "http://a"}}, true}, {{{"Origin", ""}}, false}, {{}, false}}) {
    Context c = MakeContext("GET", "/api/v1/quellin/info", tc.request);
    e.Serve(c);
    EXPECT_EQ(c.Res().body, R"({"code":0})");
    EXPECT_EQ(c.HasResponseHeader("Access-Control-Allow-Origin"), tc.cors);
    // Six CORS headers plus Content-Type make 7; without CORS only Content-Type is left.
    EXPECT_EQ(c.Res().headers.size(), tc.cors ? 7u : 1u);
  }
}

TEST(CorsTest, AHandlerMayReplaceOneOfTheHeaders) {
  http_server::Engine e = WithCors();
  Context c = MakeContext("POST", "/api/v1/quellin/getDailyRecordExcel", {{"Origin", "http://a"}});
  e.Serve(c);
  // Guards the access to index 3 below.
  ASSERT_GE(c.Res().headers.size(), 6u);
  // The handler's value takes the place of the old one, at the same position, rather than being
  // added as a second header.
  EXPECT_EQ(c.Res().headers[3].first, "Access-Control-Expose-Headers");
  EXPECT_EQ(c.Res().headers[3].second, "Content-Disposition");
}

TEST(CorsTest, ListedOriginsOnlyAndNeverThePrivatePrefixes) {
  http_server::Engine e;
  e.Use(Cors({.allowed_origins = {"http://Shop.Local:80/", "https://pos.example:8443"},
              .same_origin_prefixes = {"/ui"}}));
  e.Handle("GET", "/api/v1/quellin/info", [](Context& c) { c.JSON(200, {{"code", 0}}); });
  e.Handle("GET", "/ui/identity.json", [](Context& c) { c.JSON(200, {{"tenantId", "1"}}); });
  struct Case {
    std::string method;
    std::string path;
    std::string origin;
    std::string allowed;  // the Access-Control-Allow-Origin answered, "" for none
  };
  const std::vector<Case> cases = {
      {"GET", "/api/v1/quellin/info", "http://shop.local", "http://shop.local"},
      {"GET", "/api/v1/quellin/info", "https://pos.example:8443", "https://pos.example:8443"},
      {"OPTIONS", "/api/v1/quellin/info", "https://pos.example:8443", "https://pos.example:8443"},
      {"GET", "/api/v1/quellin/info", "http://evil.example", ""},
      {"OPTIONS", "/api/v1/quellin/info", "http://evil.example", ""},
      {"GET", "/api/v1/quellin/info", "https://pos.example", ""},
      {"GET", "/ui/identity.json", "http://shop.local", ""},
      {"OPTIONS", "/ui/", "http://shop.local", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.method + " " + k.path + " from " + k.origin);
    Context c = MakeContext(k.method, k.path, {{"Origin", k.origin}});
    e.Serve(c);
    EXPECT_EQ(c.ResponseHeader("Access-Control-Allow-Origin"), k.allowed);
    // The other CORS headers come and go together with the allowed origin.
    EXPECT_EQ(c.HasResponseHeader("Access-Control-Allow-Methods"), !k.allowed.empty());
    // With a list the answer depends on the origin, so Vary is sent even to a refused one;
    // otherwise a cache could hand one origin's answer to another. Paths under /ui answer all
    // origins alike and carry no Vary.
    EXPECT_EQ(c.ResponseHeader("Vary"), k.path.rfind("/ui", 0) == 0 ? "" : "Origin");
    // A refused origin still gets the usual OPTIONS answer, only without the CORS headers that a
    // browser needs to go on.
    if (k.method == "OPTIONS") EXPECT_EQ(c.Res().body, "\"Options Request!\"");
  }
}

TEST(CorsTest, WithoutAListEveryOriginButThePrivatePrefixesGetsTheStar) {
  http_server::Engine e;
  // No route is registered, so these requests find no handler; the headers must be there all the
  // same.
  e.Use(Cors({.same_origin_prefixes = {"/ui"}}));
  for (const char* path : {"/api/v1/quellin/info", "/images/x.jpeg", "/uix", "/ui", "/ui/viewer.js"}) {
    SCOPED_TRACE(path);
    Context c = MakeContext("GET", path, {{"Origin", "http://a"}});
    e.Serve(c);
    // The prefix covers whole path segments: /ui and /ui/viewer.js are private, while /uix merely
    // begins with the same letters and stays open.
    const bool open = std::string(path).rfind("/ui", 0) != 0 || std::string(path) == "/uix";
    EXPECT_EQ(c.ResponseHeader("Access-Control-Allow-Origin"), open ? "*" : "");
    // The star is the same for each origin, so a cache need not keep answers apart.
    EXPECT_FALSE(c.HasResponseHeader("Vary"));
  }
}

}  // namespace
}  // namespace tavlib::net::cors
