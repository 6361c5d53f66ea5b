// What a web page in a shop employee's browser can reach of the real binary:
// nothing under a name that is not this computer's (DNS rebinding), CORS
// answers only for the configured origins, never for the viewer's own files.

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"

namespace {

using nlohmann::ordered_json;
using support::Headers;
using support::HttpRequest;

// Compared byte for byte. The outer code follows the HTTP status 421, while resultCode stays
// "500".
constexpr const char* kRefused =
    R"({"code":421,"data":{"resultCode":"500","resultData":"请求的主机名不被允许"},"msg":"请求的主机名不被允许"})";
// Answers 200 for a valid identity even with no cameras stored, so any other result comes from the
// Host or Origin under test.
constexpr const char* kInfo = "/api/v1/quellin/getCameraInfo?computerSN=pc";

// Takes h by value, so the caller's headers stay unchanged. Entries are appended, not replaced: a
// name present in both is sent twice.
Headers With(Headers h, const Headers& more) {
  h.insert(h.end(), more.begin(), more.end());
  return h;
}

TEST(BrowserBoundaryTest, OnlyThisComputersNamesAreServed) {
  // The key is written in lower case here and as AllowedHosts in the log line checked below; the
  // configured name is served only if the service ignores the case of its keys.
  support::ServiceFixture f([](ordered_json& c) { c["allowedhosts"] = {"Quellin-Server"}; });
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  const std::string port = std::to_string(f.port);
  // The computer's own name, as clients on the LAN address it (under Wine the
  // Windows names come from this host name too).
  char own[256] = {};
  // One byte is held back because gethostname need not terminate a name it cuts short; the zeroed
  // buffer then still ends the string.
  ASSERT_EQ(gethostname(own, sizeof own - 1), 0);
  // Loopback is covered by name, IPv4 and bracketed IPv6. The configured name must match in any
  // case, without a port and with the trailing dot of a fully qualified name.
  for (const std::string& host : std::vector<std::string>{std::string(own) + ":" + port, "127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port, "quellin-server:" + port,
                                 "QUELLIN-SERVER."}) {
    auto res = HttpRequest(f.port, "GET", kInfo, "", With(support::Identity(), {{"Host", host}}));
    EXPECT_EQ(res.status, 200) << host << " " << res.body;
  }
  // Two rounds, each with an API and a page request, refuse the same name four times, with and
  // without a port, to show below that it is logged once.
  for (int i = 0; i < 2; ++i) {
    auto api = HttpRequest(f.port, "GET", kInfo, "", With(support::Identity(), {{"Host", "rebound.example:" + port}}));
    EXPECT_EQ(api.status, 421);
    EXPECT_EQ(api.body, kRefused);
    EXPECT_EQ(api.Header("Content-Type"), "application/json; charset=utf-8");
    auto page = HttpRequest(f.port, "GET", "/ui/identity.json", "", {{"Host", "rebound.example"}});
    EXPECT_EQ(page.status, 421);
    // Outside the API the refusal is plain text, not the JSON envelope.
    EXPECT_EQ(page.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(page.body.find("tenantId"), std::string::npos);
  }
  const std::string line = "已拒绝主机名为 \"rebound.example\" 的请求";
  // The log is written apart from the answer, so wait for the line before reading the whole log.
  ASSERT_TRUE(f.proc.WaitForLog(line)) << f.proc.Log();
  const std::string log = f.proc.Log();
  // The log also shows the setting that would admit the name, with the port already removed.
  EXPECT_NE(log.find("\"AllowedHosts\": [\"rebound.example\"]"), std::string::npos) << log;
  // First and last occurrence coincide only if the line appears once.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "logged more than once:\n" << log;
}

TEST(BrowserBoundaryTest, ListedOriginsGetCorsAndTheViewerNone) {
  support::ServiceFixture f([](ordered_json& c) { c["AllowedOrigins"] = {"http://pos.shop.example:8080"}; });
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  auto listed = HttpRequest(f.port, "GET", kInfo, "", With(support::Identity(), {{"Origin", "http://pos.shop.example:8080"}}));
  EXPECT_EQ(listed.Header("Access-Control-Allow-Origin"), "http://pos.shop.example:8080");
  // The answer depends on the Origin sent, so a cache must not hand it to a page from another
  // origin.
  EXPECT_EQ(listed.Header("Vary"), "Origin");
  auto other = HttpRequest(f.port, "GET", kInfo, "", With(support::Identity(), {{"Origin", "http://evil.example"}}));
  // An unlisted origin is still answered; it is the missing header that makes the browser withhold
  // the answer from the page.
  EXPECT_EQ(other.status, 200);
  EXPECT_FALSE(other.HasHeader("Access-Control-Allow-Origin"));
  auto preflight = HttpRequest(f.port, "OPTIONS", kInfo, "", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(preflight.status, 200);
  EXPECT_FALSE(preflight.HasHeader("Access-Control-Allow-Origin"));

  // Uses the listed origin on purpose: even that one gets no access to the viewer's files,
  // identity.json among them.
  for (const char* path : {"/ui/", "/ui/identity.json"}) {
    auto res = HttpRequest(f.port, "GET", path, "", {{"Origin", "http://pos.shop.example:8080"}});
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_FALSE(res.HasHeader("Access-Control-Allow-Origin")) << path;
    EXPECT_EQ(res.Header("Referrer-Policy"), "no-referrer") << path;
  }
}

TEST(BrowserBoundaryTest, WithoutAListEveryOriginButTheViewerGetsTheStar) {
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  auto api = HttpRequest(f.port, "GET", kInfo, "", With(support::Identity(), {{"Origin", "http://any.example"}}));
  EXPECT_EQ(api.Header("Access-Control-Allow-Origin"), "*");
  auto page = HttpRequest(f.port, "GET", "/ui/identity.json", "", {{"Origin", "http://any.example"}});
  EXPECT_FALSE(page.HasHeader("Access-Control-Allow-Origin"));
  // No such image exists, so the header has to be set on the failed answer too.
  auto image = HttpRequest(f.port, "GET", "/images/none.jpeg");
  EXPECT_EQ(image.Header("X-Content-Type-Options"), "nosniff");
}

}  // namespace
