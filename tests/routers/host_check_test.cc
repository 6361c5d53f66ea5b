/*
 * Checks which Host values the service answers and what a refused request gets back. HostNames
 * decides on single values; HostCheck applies that decision as the first step of an engine, ahead
 * of CORS and the handlers. Requests are built without a socket and passed to Serve, so each case
 * sees the whole chain and its final response. The browser header step is tested here as well, on
 * an engine of its own.
 */
#include "routers/host_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../tavlib/net/http_server/test_context.h"
#include "routers/browser_headers.h"
#include "tavlib/net/cors/cors.h"
#include "tavlib/net/http_server/engine.h"

namespace routers {
namespace {

using tavlib::net::http_server::Context;
using tavlib::net::http_server::Engine;
using tavlib::net::http_server::testing::MakeContext;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The numeric code is 421 like the HTTP status, but resultCode stays "500" and the same text
// stands in both resultData and msg.
constexpr const char* kRefusedEnvelope =
    R"({"code":421,"data":{"resultCode":"500","resultData":"请求的主机名不被允许"},"msg":"请求的主机名不被允许"})";

TEST(HostNamesTest, AllowsThisComputerOnly) {
  // Letter case and a final dot do not count, so "SHOP-PC" covers shop-pc and "shop-pc.lan."
  // covers shop-pc.lan. A name of one label is also accepted with .local added; shop-pc.lan has
  // two, so shop-pc.lan.local is refused.
  const HostNames names({"SHOP-PC", "shop-pc.lan.", "quellin-server"});
  const std::vector<std::pair<std::string, bool>> cases = {
      // What clients send today: IP literals with and without port, the computer's names.
      {"192.168.1.20:8099", true}, {"192.168.1.20", true}, {"127.0.0.1:8099", true}, {"0.0.0.0:1", true},
      {"[::1]:8099", true}, {"[::1]", true}, {"[fe80::1%25eth0]:80", true}, {"[::ffff:192.168.1.2]:80", true},
      {"[2001:db8::8:800:200c:417a]", true}, {"::1", true},
      {"localhost:8099", true}, {"LOCALHOST", true}, {"localhost.", true}, {"app.localhost:80", true},
      {"shop-pc:8099", true}, {"Shop-PC", true}, {"shop-pc.lan", true}, {"shop-pc.lan.:8099", true},
      {"quellin-server:8099", true}, {"", true}, {"shop-pc.local:8099", true}, {"quellin-server.local.", true},
      // Names that only point here.
      {"evil.example:8099", false}, {"evil.example", false}, {"shop-pc.evil.example", false}, {"shop-pc.lan.local", false},
      {"localhost.evil.example", false}, {"xlocalhost", false}, {"192.168.1.20.evil.example", false},
      {"192.168.1", false}, {"256.1.1.1", false}, {"1.2.3.4.5", false},
      // Malformed values.
      {"[::1", false}, {"[::1]x", false}, {"[evil.example]", false}, {"[::1]:80x", false},
      {"shop-pc:80x", false}, {":8099", false}, {"a:b:c", false}, {"[1::2::3]", false},
  };
  for (const auto& [host, allowed] : cases) EXPECT_EQ(names.Allows(host), allowed) << host;
  // The single entry "*" turns the check off for every host.
  EXPECT_TRUE(HostNames({"*"}).Allows("anything.example:1"));
  // HostOf gives the form used for comparing: lower case, without port or final dot.
  EXPECT_EQ(HostOf("Evil.Example.:8099"), "evil.example");
}

// As the server hands it over: an absolute target keeps its text, the path is its path part.
Context Request(const std::string& method, const std::string& target, const Headers& headers) {
  size_t path_start = target.rfind("http://", 0) == 0 ? target.find('/', 7) : 0;
  Context plain = MakeContext(method, target.substr(path_start), headers);
  // The request is copied and only its target replaced, so the path keeps the value worked out
  // from the path part.
  tavlib::net::http_server::Request r = plain.Req();
  r.target = target;
  return Context(std::move(r));
}

Engine Checked() {
  Engine e;
  // Must come before Cors, which answers preflight requests itself; in the other order a refused
  // host would still get CORS headers.
  e.Use(HostCheck(HostNames({"shop-pc"})));
  e.Use(tavlib::net::cors::Cors());
  e.Handle("GET", "/api/v1/quellin/info", [](Context& c) { c.Write(200, "text/plain", "handled"); });
  e.Handle("GET", "/ui/", [](Context& c) { c.Write(200, "text/plain", "page"); });
  return e;
}

TEST(HostCheckTest, RefusesOtherHostsBeforeAnyHandler) {
  Engine e = Checked();
  struct Case {
    std::string method;
    std::string target;
    Headers headers;
    int status;
    std::string body;
  };
  // A request without a Host header is served. An unknown API path with a bad host gets 421, so
  // the check also runs when no route matches. With several hosts given, one bad one is enough to
  // refuse.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/quellin/info", {{"Host", "127.0.0.1:8099"}}, 200, "handled"},
      {"GET", "/api/v1/quellin/info", {}, 200, "handled"},
      {"GET", "/api/v1/quellin/info", {{"Host", "shop-pc:8099"}}, 200, "handled"},
      {"GET", "/api/v1/quellin/info", {{"Host", "evil.example:8099"}}, 421, kRefusedEnvelope},
      // Preflight of a rebound name gets no CORS answer either.
      {"OPTIONS", "/api/v1/quellin/info", {{"Host", "evil.example"}, {"Origin", "http://evil.example"}}, 421,
       kRefusedEnvelope},
      {"GET", "/api/v1/quellin/nothing", {{"Host", "evil.example"}}, 421, kRefusedEnvelope},
      {"GET", "/ui/", {{"Host", "evil.example"}}, 421, "421 misdirected request: host name not allowed"},
      {"GET", "/ui/", {{"Host", "localhost"}}, 200, "page"},
      // Every Host header and an absolute target's authority count.
      {"GET", "/ui/", {{"Host", "localhost"}, {"Host", "evil.example"}}, 421,
       "421 misdirected request: host name not allowed"},
      {"GET", "http://evil.example/ui/", {{"Host", "localhost"}}, 421,
       "421 misdirected request: host name not allowed"},
      {"GET", "http://127.0.0.1:8099/ui/", {{"Host", "127.0.0.1:8099"}}, 200, "page"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.method + " " + k.target);
    Context c = Request(k.method, k.target, k.headers);
    e.Serve(c);
    EXPECT_EQ(c.StatusCode(), k.status);
    EXPECT_EQ(c.Res().body, k.body);
    if (k.status == 421) {
      EXPECT_FALSE(c.HasResponseHeader("Access-Control-Allow-Origin"));
      // Refusals under /api/ carry the JSON envelope and those elsewhere plain text. Only the
      // start of the content type is compared, so a charset may follow.
      const bool api = k.target.rfind("/api/", 0) == 0;
      EXPECT_EQ(c.ResponseHeader("Content-Type").rfind(api ? "application/json" : "text/plain", 0), 0u);
    }
  }
}

TEST(BrowserHeadersTest, ViewerSendsNoReferrerAndImagesAreNotSniffed) {
  // No route is registered, so the headers must come from the step itself, whatever the path leads
  // to.
  Engine e;
  e.Use(BrowserHeaders());
  for (const char* path : {"/ui/", "/ui/viewer.js", "/ui/identity.json", "/images/20220523/1.jpeg", "/api/v1/x",
                           "/uix"}) {
    SCOPED_TRACE(path);
    Context c = MakeContext("GET", path);
    e.Serve(c);
    const std::string p = path;
    // An empty string stands for a header that was not set. "/uix" shows that the slash belongs to
    // the prefix.
    EXPECT_EQ(c.ResponseHeader("Referrer-Policy"), p.rfind("/ui/", 0) == 0 ? "no-referrer" : "");
    EXPECT_EQ(c.ResponseHeader("X-Content-Type-Options"), p.rfind("/images/", 0) == 0 ? "nosniff" : "");
  }
}

}  // namespace
}  // namespace routers
