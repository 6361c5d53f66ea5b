/*
 * Runs TavRemoteService against a local fake cloud: each test sets canned answers by path, makes
 * GET or POST calls, then inspects both the result and the requests the fake recorded. A 2xx
 * status gives the body unjudged; other final statuses become an error whose message is derived
 * from the status and the body. Redirects, body size and total time are bounded, and breaking a
 * bound fails the call.
 */
#include "platform/http_transport.h"
#include "tavlib/net/cloud_client/remote_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_cloud.h"
#include "support/temp_dir.h"

namespace tavlib::net::cloud_client {
namespace {

using support::CannedAnswer;
using support::FakeCloud;
using platform::AnswerTooLargeText;
using platform::kMaxAnswerBytes;

// The fallback message for an error body that is valid JSON but has none of the shapes the client
// takes a message from.
const char kBusy[] = "服务器太忙了，请稍后再试！";

// The path may carry a query, since it is simply appended to the base URL; tests that need other
// identity values pass them.
TavRemoteService Client(const FakeCloud& cloud, const std::string& path, std::string tenant = "7",
                        std::string shop = "S1") {
  return TavRemoteService{cloud.BaseURL() + path, std::move(tenant), std::move(shop)};
}

TEST(TavRemoteServiceTest, SendsExactlyTheListedHeadersOnGetAndPost) {
  FakeCloud cloud;
  cloud.Answer("/x", {200, {}, "{}", {}});

  ASSERT_TRUE(Client(cloud, "/x?tenantId=7&shopCode=S1").NewGet().ok());
  ASSERT_TRUE(Client(cloud, "/x").NewPost(R"({"a":1})").ok());

  auto reqs = cloud.RequestsTo("/x");
  // Stops here if a request is missing, because the indexing below would otherwise run past the
  // end.
  ASSERT_EQ(reqs.size(), 2u);
  const auto& get = reqs[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.query, "tenantId=7&shopCode=S1");
  std::vector<std::string> names;
  for (const auto& [k, v] : get.headers) names.push_back(k);
  // Compares the full list in order, so a header the HTTP library adds by itself, such as Accept
  // or User-Agent, fails the test.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Content-Type", "Tenantid", "Shopcode"}));
  EXPECT_EQ(get.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(get.Header("Tenantid"), "7");
  EXPECT_EQ(get.Header("Shopcode"), "S1");
  EXPECT_FALSE(get.HasHeader("Content-Length"));
  EXPECT_TRUE(get.body.empty());

  const auto& post = reqs[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, R"({"a":1})");
  // The body {"a":1} is 7 bytes long.
  EXPECT_EQ(post.Header("Content-Length"), "7");
  EXPECT_EQ(post.Header("Content-Type"), "application/json; charset=utf-8");
}

TEST(TavRemoteServiceTest, EmptyIdentityValuesLeaveTheirHeadersOut) {
  FakeCloud cloud;
  cloud.Answer("/x", {200, {}, "", {}});
  ASSERT_TRUE(Client(cloud, "/x", "", "").NewPost("{}").ok());
  auto reqs = cloud.RequestsTo("/x");
  ASSERT_EQ(reqs.size(), 1u);
  // An empty value must drop the header altogether; sending it with an empty value would not pass.
  EXPECT_FALSE(reqs[0].HasHeader("tenantId"));
  EXPECT_FALSE(reqs[0].HasHeader("shopCode"));
}

TEST(TavRemoteServiceTest, SuccessfulStatusesGiveTheWholeBody) {
  FakeCloud cloud;
  // The HTTP status is 200 although the body reports code 500: the client looks at the status
  // alone here.
  cloud.Answer("/ok", {200, {}, R"({"code":500,"data":"nope"})", {}});
  cloud.Answer("/none", {204, {}, "", {}});
  cloud.Answer("/multi", {207, {}, "partial", {}});

  auto ok = Client(cloud, "/ok").NewGet();
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(*ok, R"({"code":500,"data":"nope"})");  // the caller judges the envelope
  auto none = Client(cloud, "/none").NewPost("{}");
  ASSERT_TRUE(none.ok()) << none.message();
  EXPECT_EQ(*none, "");
  auto multi = Client(cloud, "/multi").NewGet();
  ASSERT_TRUE(multi.ok());
  EXPECT_EQ(*multi, "partial");
}

// One failing answer and the exact error message expected for it; name becomes the suffix of the
// generated test.
struct FailureCase {
  const char* name;
  int status;
  std::string body;
  std::string message;
};

class FailedStatusTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedStatusTest, MessageFollowsTheBody) {
  const FailureCase& tc = GetParam();
  FakeCloud cloud;
  cloud.Answer("/f", {tc.status, {{"Content-Type", "application/json"}}, tc.body, {}});
  // Both methods must derive the same message from the same answer.
  for (bool post : {false, true}) {
    auto client = Client(cloud, "/f");
    auto res = post ? client.NewPost("{}") : client.NewGet();
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.message(), tc.message) << (post ? "POST" : "GET");
  }
}

// The cases fix an order of choice. For 401 and 403 the reason phrase wins whatever the body says.
// A body that is not entirely valid JSON also gives the reason phrase, which is empty for 599. A
// JSON string is the message itself. In an object, non-empty text in data comes first, then
// message. Empty data gives an empty message when code is the number 500, where 500.9 still
// counts, but code 400, code as text or a msg that is not text gives the busy text. So do numbers,
// arrays, null and true.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FailedStatusTest,
    ::testing::Values(
        FailureCase{"Unauthorized", 401, R"({"error":"e","message":"m","data":"d"})", "Unauthorized"},
        FailureCase{"Forbidden", 403, R"("go away")", "Forbidden"},
        FailureCase{"HtmlBadGateway", 502, "<html><body>bad gateway</body></html>", "Bad Gateway"},
        FailureCase{"EmptyBody", 500, "", "Internal Server Error"},
        FailureCase{"NoReasonPhrase", 599, "", ""},
        FailureCase{"TrailingGarbage", 503, R"({"data":"x"} tail)", "Service Unavailable"},
        FailureCase{"ReportDataWins", 500, R"({"error":"e","message":"m","path":"/p","data":"d"})", "d"},
        FailureCase{"ReportMessage", 500, R"({"message":"m","data":""})", "m"},
        FailureCase{"KeysAnyCase", 500, R"({"MESSAGE":"m","Data":"D"})", "D"},
        FailureCase{"NonTextReportFieldIsEmpty", 500, R"({"message":5,"data":"x","code":1})", "x"},
        FailureCase{"ResultDataTextAnyCode", 500, R"({"code":400,"data":"bad input","msg":"fail"})", "bad input"},
        FailureCase{"EmptyDataCode500", 500, R"({"code":500,"data":"","msg":"fail"})", ""},
        FailureCase{"EmptyDataCode500Fraction", 500, R"({"code":500.9,"data":""})", ""},
        FailureCase{"EmptyDataCode400", 500, R"({"code":400,"data":"","msg":"fail"})", kBusy},
        FailureCase{"DataObject", 500, R"({"code":500,"data":{"resultCode":"500"},"msg":"fail"})", kBusy},
        FailureCase{"CodeNotNumber", 500, R"({"code":"500","data":""})", kBusy},
        FailureCase{"MsgNotText", 500, R"({"code":500,"data":"","msg":1})", kBusy},
        FailureCase{"QuotedText", 500, R"("数据库连接失败")", "数据库连接失败"},
        FailureCase{"Number", 500, "42", kBusy},
        FailureCase{"Array", 400, R"(["x"])", kBusy},
        FailureCase{"Null", 500, "null", kBusy},
        FailureCase{"True", 500, "true", kBusy}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(TavRemoteServiceTest, FollowsUpToTenRedirects) {
  FakeCloud cloud;
  // Sets up /r0 to /r10, each redirecting to the next number, so the starting path decides how
  // many hops a call needs.
  for (int i = 0; i < 11; ++i)
    cloud.Answer("/r" + std::to_string(i), {302, {{"Location", "/r" + std::to_string(i + 1)}}, "", {}});
  cloud.Answer("/r11", {200, {}, "arrived", {}});

  auto ten = Client(cloud, "/r1").NewGet();  // r1 .. r10 redirect, r11 answers
  ASSERT_TRUE(ten.ok()) << ten.message();
  EXPECT_EQ(*ten, "arrived");
  auto last = cloud.RequestsTo("/r11");
  // Exactly one request arrived, so the indexing below is valid and the count can be compared
  // again after the second call.
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].Header("Tenantid"), "7");  // headers go along

  // Starting at /r0 takes 11 hops, one too many.
  auto eleven = Client(cloud, "/r0").NewGet();
  EXPECT_FALSE(eleven.ok());
  // Still one: the failed call gave up before it requested /r11.
  EXPECT_EQ(cloud.RequestsTo("/r11").size(), 1u);
}

TEST(TavRemoteServiceTest, AnAnswerBodyPastTheBoundFailsTheCall) {
  FakeCloud cloud;
  // The bound is inclusive: exactly kMaxAnswerBytes passes, one byte more fails the call instead
  // of giving a shortened body.
  cloud.Answer("/max", {200, {}, std::string(kMaxAnswerBytes, 'a'), {}});
  cloud.Answer("/over", {200, {}, std::string(kMaxAnswerBytes + 1, 'a'), {}});
  auto max = Client(cloud, "/max").NewGet();
  ASSERT_TRUE(max.ok()) << max.message();
  EXPECT_EQ(max->size(), kMaxAnswerBytes);
  auto over = Client(cloud, "/over").NewGet();
  ASSERT_FALSE(over.ok());
  // The message names the method and the quoted full URL before the reason.
  EXPECT_EQ(over.message(), "GET \"" + cloud.BaseURL() + "/over\": " + AnswerTooLargeText());
}

TEST(TavRemoteServiceTest, TransportFailuresCarryTheLibraryMessage) {
  // The test relies on nothing listening on this port, so that the connection is refused.
  int closed_port = support::FreePort();
  TavRemoteService refused{"http://127.0.0.1:" + std::to_string(closed_port) + "/x", "7", "S1"};
  auto r = refused.NewPost("{}");
  ASSERT_FALSE(r.ok());
  // The wording belongs to the transport library, so only its presence is checked.
  EXPECT_FALSE(r.message().empty());

  // The IPv6 address lacks its closing bracket, so the URL cannot be parsed.
  TavRemoteService malformed{"http://[::1/x", "7", "S1"};
  EXPECT_FALSE(malformed.NewGet().ok());
  // A file URL has to fail rather than return the content of a local file.
  TavRemoteService other_scheme{"file:///etc/passwd", "7", "S1"};
  EXPECT_FALSE(other_scheme.NewGet().ok());
}

// The one slow test of the client: the whole exchange is bounded by 15 s.
TEST(TavRemoteServiceTest, AnswerLaterThanFifteenSecondsFails) {
  FakeCloud cloud;
  // The delay of 25 s lies well past the 15 s bound, so a slow machine does not blur the result.
  cloud.Answer("/slow", {200, {}, "late", std::chrono::seconds(25)});
  auto r = Client(cloud, "/slow").NewGet();
  ASSERT_FALSE(r.ok());
  // Leaving out the first letter accepts both "Timed out" and "timed out".
  EXPECT_NE(r.message().find("imed out"), std::string::npos) << r.message();
}

}  // namespace
}  // namespace tavlib::net::cloud_client

namespace tavlib::net::cloud_client {
namespace {

TEST(TavRemoteServiceTest, QueryGoesOutAsTheCallerWroteIt) {
  support::FakeCloud cloud;
  cloud.Answer("/v", {200, {}, "", {}});
  TavRemoteService client{cloud.BaseURL() + "/v?kind=青岚&a=%20b", "", ""};
  ASSERT_TRUE(client.NewGet().ok());
  auto reqs = cloud.RequestsTo("/v");
  ASSERT_EQ(reqs.size(), 1u);
  // Raw UTF-8 stays raw and %20 stays %20: the client neither escapes nor decodes, so callers must
  // escape values themselves before building the URL.
  EXPECT_EQ(reqs[0].query, "kind=青岚&a=%20b");
}

}  // namespace
}  // namespace tavlib::net::cloud_client
