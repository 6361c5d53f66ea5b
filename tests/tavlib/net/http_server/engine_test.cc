/*
 * Drives Engine and Context in memory, without a socket: MakeContext builds a request, Serve runs
 * the middleware and then the matching route, and the test reads the answer from the same Context.
 * The engine tests cover exact matching, slash redirects, the order of the chain, aborting and
 * handlers that throw. The Context tests cover when an answer is frozen, how queries and headers
 * are read and how JSON is escaped.
 */
#include "tavlib/net/http_server/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavlib/net/http_server/context.h"
#include "tavlib/net/http_server/test_context.h"

namespace tavlib::net::http_server {
namespace {

using testing::MakeContext;

// Two routes without and one with a closing slash, so that redirects can be tried in both
// directions.
Engine Routes() {
  Engine e;
  e.Handle("GET", "/api/v1/quellin/info", [](Context& c) { c.Write(200, "text/plain", "info"); });
  e.Handle("POST", "/api/v1/quellin/uploadImages", [](Context& c) { c.Write(200, "text/plain", "up"); });
  e.Handle("GET", "/api/v1/quellin/slash/", [](Context& c) { c.Write(200, "text/plain", "slash"); });
  return e;
}

// Matching respects letter case and ignores the query. A known path asked for with the wrong
// method is a plain 404, not a 405.
TEST(EngineTest, MatchesExactRoutesOnly) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/v1/quellin/info", 200, "info"},
      {"GET", "/api/v1/quellin/info?x=1", 200, "info"},
      {"POST", "/api/v1/quellin/uploadImages", 200, "up"},
      {"GET", "/api/v1/quellin/Info", 404, "404 page not found"},
      {"GET", "/api/v1/quellin/noSuchRoute", 404, "404 page not found"},
      {"POST", "/api/v1/quellin/info", 404, "404 page not found"},
      {"GET", "/api/v1/quellin/uploadImages", 404, "404 page not found"},
      {"GET", "/", 404, "404 page not found"},
  };
  Engine e = Routes();
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.method) + " " + tc.target);
    Context c = MakeContext(tc.method, tc.target);
    e.Serve(c);
    EXPECT_EQ(c.StatusCode(), tc.status);
    EXPECT_EQ(c.Res().body, tc.body);
    if (tc.status == 404) {
      EXPECT_EQ(c.ResponseHeader("Content-Type"), "text/plain");
    }
  }
}

// A path that misses by just the closing slash is redirected to the registered form with its query
// kept. GET gets 301; POST gets 307, which obliges the client to repeat the same method and body.
TEST(EngineTest, RedirectsTrailingSlashVariants) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* location;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/v1/quellin/info/", 301, "/api/v1/quellin/info"},
      {"GET", "/api/v1/quellin/info/?a=1&b=2", 301, "/api/v1/quellin/info?a=1&b=2"},
      {"POST", "/api/v1/quellin/uploadImages/", 307, "/api/v1/quellin/uploadImages"},
      {"GET", "/api/v1/quellin/slash", 301, "/api/v1/quellin/slash/"},
  };
  Engine e = Routes();
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.method) + " " + tc.target);
    Context c = MakeContext(tc.method, tc.target);
    e.Serve(c);
    EXPECT_EQ(c.StatusCode(), tc.status);
    EXPECT_EQ(c.ResponseHeader("Location"), tc.location);
  }
  // Only the method that has the route is redirected.
  Context other = MakeContext("DELETE", "/api/v1/quellin/info/");
  e.Serve(other);
  EXPECT_EQ(other.StatusCode(), 404);
}

TEST(EngineTest, MiddlewareRunsInOrderForEveryRequestIncludingUnknownPaths) {
  // The routes are registered before the middleware is added, and the known path below still runs
  // through it.
  Engine e = Routes();
  std::vector<std::string> seen;
  e.Use([&](Context& c, const std::function<void()>& next) {
    seen.push_back("a>");
    next();
    // Runs after the rest of the chain, so it can already see the final status.
    seen.push_back("<a " + std::to_string(c.StatusCode()));
  });
  // Returns without calling next(): the chain still goes on after it.
  e.Use([&](Context&, const std::function<void()>&) { seen.push_back("b"); });
  Context unknown = MakeContext("GET", "/nowhere");
  e.Serve(unknown);
  // The 404 is set before "<a" is recorded although the second middleware never called next(): the
  // engine goes on to the routes when it returns, still inside the next() of the first.
  EXPECT_EQ(seen, (std::vector<std::string>{"a>", "b", "<a 404"}));
  EXPECT_EQ(unknown.Res().body, "404 page not found");

  seen.clear();
  Context known = MakeContext("GET", "/api/v1/quellin/info");
  e.Serve(known);
  EXPECT_EQ(seen, (std::vector<std::string>{"a>", "b", "<a 200"}));
}

TEST(EngineTest, AbortStopsTheRestOfTheChain) {
  Engine e = Routes();
  e.Use([](Context& c, const std::function<void()>&) {
    c.Write(403, "text/plain", "no");
    // Since returning without next() does not stop the chain, a middleware that answers by itself
    // has to call Abort; otherwise the route would run as well.
    c.Abort();
  });
  Context c = MakeContext("GET", "/api/v1/quellin/info");
  e.Serve(c);
  EXPECT_EQ(c.StatusCode(), 403);
  EXPECT_EQ(c.Res().body, "no");
}

// Serve itself turns the exception into a 500 with an empty body, so neither the exception nor its
// text "boom" gets out.
TEST(EngineTest, FaultWithoutGuardStillAnswers500) {
  Engine e;
  e.Handle("GET", "/boom", [](Context&) { throw std::runtime_error("boom"); });
  Context c = MakeContext("GET", "/boom");
  e.Serve(c);
  EXPECT_EQ(c.StatusCode(), 500);
  EXPECT_EQ(c.Res().body, "");
}

TEST(ContextTest, CommittedStatusAndHeadersStayAsTheyWere) {
  Context c = MakeContext("POST", "/x");
  c.SetHeader("X-Early", "1");
  // From here on status and headers are fixed; the calls below are ignored in these respects and
  // do not fail.
  c.CommitStatus(400);
  c.SetHeader("X-Late", "1");
  c.Status(200);
  // The body is still written after the commit, so the client gets this JSON with status 400, not
  // 500.
  c.JSON(500, {{"code", 500}});
  EXPECT_EQ(c.StatusCode(), 400);
  EXPECT_EQ(c.ResponseHeader("X-Early"), "1");
  EXPECT_FALSE(c.HasResponseHeader("X-Late"));
  EXPECT_FALSE(c.HasResponseHeader("Content-Type"));  // the server sniffs it from the body
  EXPECT_EQ(c.Res().body, R"({"code":500})");
}

TEST(ContextTest, HeadersQueriesAndReplacingHeaders) {
  // The query holds an escaped space, a plus, a repeated name, a broken escape and an empty value;
  // one header comes twice in different letter case.
  Context c = MakeContext("GET", "/x?name=a%20b&plus=1+2&name=second&bad=%zz&empty=",
                          {{"tenantId", "7"}, {"X-Two", "first"}, {"x-two", "second"}});
  // The first of several equal names wins, here "a b" and not "second"; the same goes for headers,
  // whose names match in any case.
  EXPECT_EQ(c.Query("name"), "a b");
  EXPECT_EQ(c.Query("plus"), "1 2");
  // The broken escape %zz reads as empty, so callers cannot tell it from an empty or a missing
  // value.
  EXPECT_EQ(c.Query("bad"), "");
  EXPECT_EQ(c.Query("empty"), "");
  EXPECT_EQ(c.Query("missing"), "");
  EXPECT_EQ(c.Header("TENANTID"), "7");
  EXPECT_EQ(c.Header("x-two"), "first");
  EXPECT_EQ(c.ClientIP(), "127.0.0.1");

  c.SetHeader("Content-Type", "a");
  c.SetHeader("X-Other", "b");
  // Replaces the first header: the list stays at two entries, and the entry keeps its position and
  // its original spelling.
  c.SetHeader("content-type", "c");
  ASSERT_EQ(c.Res().headers.size(), 2u);
  EXPECT_EQ(c.Res().headers[0].first, "Content-Type");
  EXPECT_EQ(c.Res().headers[0].second, "c");
  // Write keeps a content type that is already set.
  c.Write(200, "text/plain", "x");
  EXPECT_EQ(c.ResponseHeader("Content-Type"), "c");
}

TEST(ContextTest, JsonEscapesHtmlBytesAndKeepsOtherText) {
  nlohmann::ordered_json v = {{"b", "<a href='x'>&</a>"}, {"a", "图片\u2028"}};
  EXPECT_EQ(EncodeJSON(v), "{\"b\":\"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\",\"a\":\"图片\\u2028\"}");
  EXPECT_EQ(EncodeJSON("Options Request!"), "\"Options Request!\"");
}

}  // namespace
}  // namespace tavlib::net::http_server
