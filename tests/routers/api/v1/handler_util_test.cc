// The envelope, the identity step and the shared handler steps, through a
// request context without a socket.
#include "routers/api/v1/handler_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "support/fake_cloud.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/json_decode.h"

namespace routers::api::v1 {
namespace {

using nlohmann::ordered_json;
using tavlib::common::utils::Status;
using tavlib::net::http_server::Context;
using tavlib::net::http_server::Request;

// Header names go in exactly as given, so a test chooses their letter case. Method and path are
// fixed because the steps tested here turn on headers and body alone.
Context MakeContext(std::vector<std::pair<std::string, std::string>> headers, std::string body = "") {
  Request req;
  req.method = "POST";
  req.path = "/api/v1/quellin/x";
  req.target = req.path;
  for (auto& [k, v] : headers) req.headers.emplace(k, v);
  req.body = std::move(body);
  return Context(std::move(req));
}

// A record of one text field "a", decoded from a request body.
struct OneField {
  std::string a;
  Status Decode(const std::string& body) {
    // Built once, on the first call. It holds a pointer to the member rather than to an object, so
    // the one table fills whichever record is passed as this.
    static const tavlib::common::utils::JsonFields<OneField> fields = [] {
      tavlib::common::utils::JsonFields<OneField> f("T");
      f.Text("a", &OneField::a);
      return f;
    }();
    return fields.Decode(body, this);
  }
};

// ordered_json keeps keys in the order they were parsed, so comparing this list checks the order
// of the envelope's keys as well as their names.
std::vector<std::string> Keys(const ordered_json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The tenant is judged before the shop: with both missing, only the tenant is named. An empty
// header value counts as a missing one.
TEST(EnvelopeTest, IdentityFailures) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    const char* message;
  } cases[] = {
      {{}, "租户号为空"},
      {{{"shopCode", "S1"}}, "租户号为空"},
      {{{"tenantId", ""}, {"shopCode", "S1"}}, "租户号为空"},
      {{{"tenantId", "1"}}, "店铺编号为空"},
      {{{"TENANTID", "1"}, {"shopCode", ""}}, "店铺编号为空"},
  };
  for (const auto& c : cases) {
    Context ctx = MakeContext(c.headers);
    auto r = MakeResponder(ctx, "svc.Op");
    // On failure CheckTenant writes the whole answer itself, so a handler has only to return when
    // it gets no value.
    EXPECT_FALSE(CheckTenant(r, nullptr).has_value());
    EXPECT_EQ(ctx.Res().status, 500);
    auto j = ordered_json::parse(ctx.Res().body);
    EXPECT_EQ(Keys(j), (std::vector<std::string>{"code", "data", "msg"}));
    EXPECT_EQ(Keys(j["data"]), (std::vector<std::string>{"resultCode", "resultData"}));
    // The outer code is a number, while resultCode inside data is a string.
    EXPECT_EQ(j["code"], 500);
    EXPECT_EQ(j["msg"], "fail");
    EXPECT_EQ(j["data"]["resultCode"], "500");
    EXPECT_EQ(j["data"]["resultData"], c.message);
    EXPECT_EQ(ctx.ResponseHeader("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST(EnvelopeTest, AnyLetterCaseOfTheIdentityHeadersIsAccepted) {
  support::TempDir dir;
  auto store = pkg::db::Store::Open(dir / "quellin.db");
  ASSERT_TRUE(store.ok()) << store.message();
  // The padded tenant value must come out with its spaces, since the identity is passed on
  // untrimmed.
  Context ctx = MakeContext({{"tenantid", " 7 "}, {"SHOPCODE", "S9"}, {"Authorization", "Bearer x"}});
  auto r = MakeResponder(ctx, "svc.Op");
  auto t = CheckTenant(r, store->get());
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Db, store->get());  // the store handed in, not a global
  EXPECT_EQ(t->TenantID, " 7 ");
  EXPECT_EQ(t->ShopCode, "S9");
  EXPECT_EQ(t->Token, "Bearer x");
  EXPECT_EQ(r.TenantID, " 7 ");
  // A passed check leaves the response unwritten, so the handler can still give its own answer.
  EXPECT_FALSE(ctx.Written());
}

// The one mapping of a typed result to the envelope.
TEST(EnvelopeTest, ServiceResultsMapToStatusAndMessage) {
  // Bodies are compared as exact text, which pins key order, number against string, and [] rather
  // than null for an empty list. An interrupted call differs from a failed one by its empty
  // resultCode and null resultData.
  const struct {
    service::Result<std::vector<std::string>> result;
    int status;
    const char* body;
  } cases[] = {
      {std::vector<std::string>{}, 200, R"({"code":200,"data":{"resultCode":"200","resultData":[]},"msg":"ok"})"},
      {std::vector<std::string>{"a"}, 200,
       R"({"code":200,"data":{"resultCode":"200","resultData":["a"]},"msg":"ok"})"},
      {service::Invalid("电脑名称不能为空"), 500,
       R"({"code":500,"data":{"resultCode":"500","resultData":"电脑名称不能为空"},"msg":"fail"})"},
      {service::Failed("x"), 500, R"({"code":500,"data":{"resultCode":"500","resultData":"x"},"msg":"fail"})"},
      {service::Interrupted(), 500, R"({"code":500,"data":{"resultCode":"","resultData":null},"msg":"fail"})"},
  };
  for (const auto& c : cases) {
    Context ctx = MakeContext({});
    auto r = MakeResponder(ctx, "svc.Op");
    AnswerResult(r, c.result);
    EXPECT_EQ(ctx.Res().status, c.status) << c.body;
    EXPECT_EQ(ctx.Res().body, c.body);
  }
}

TEST(EnvelopeTest, UndecodableBodyKeepsStatus400UnderA500Envelope) {
  // In turn: no text, an unclosed object, a byte order mark before a valid object, and two JSON
  // values that are not objects.
  for (const char* body : {"", "{", "\xEF\xBB\xBF{}", "[]", "\"x\""}) {
    Context ctx = MakeContext({}, body);
    auto r = MakeResponder(ctx, "svc.Op");
    OneField field;
    // BindJSON hands the body to the callback and answers the request itself when decoding fails,
    // so false means the response is already written.
    bool bound = BindJSON(r, [&](const std::string& text) { return field.Decode(text); });
    EXPECT_FALSE(bound) << body;
    EXPECT_EQ(ctx.Res().status, 400) << body;
    EXPECT_EQ(ctx.Res().body, R"({"code":500,"data":{"resultCode":"500","resultData":"请检查参数"},"msg":"fail"})");
    EXPECT_EQ(ctx.ResponseHeader("Content-Type"), "application/json; charset=utf-8") << body;
  }
  // The key "A" fills field "a", and text after the closing brace is ignored.
  Context good = MakeContext({}, R"({"A":"x"} trailing)");
  auto r = MakeResponder(good, "svc.Op");
  OneField field;
  EXPECT_TRUE(BindJSON(r, [&](const std::string& text) { return field.Decode(text); }));
  EXPECT_EQ(field.a, "x");
}

TEST(ErrorTrackingTest, FailedIdentityIsReportedOnlyWhenConfigured) {
  support::FakeCloud sink;
  sink.Answer("/report", {.status = 200, .body = "{}"});
  {
    // This check runs without the variable and a later one with it in the same process, so the
    // setting must not be remembered from its first use.
    unsetenv("ERROR_TRACKING_URL");
    Context ctx = MakeContext({});
    auto r = MakeResponder(ctx, "svc.Quiet");
    EXPECT_FALSE(CheckTenant(r, nullptr).has_value());
  }
  setenv("ERROR_TRACKING_URL", (sink.BaseURL() + "/report").c_str(), 1);
  // The tenant is present and the shop is not, so the report can be seen to carry the half of the
  // identity that was known.
  Context ctx = MakeContext({{"tenantId", "3"}});
  auto r = MakeResponder(ctx, "svc.Op");
  EXPECT_FALSE(CheckTenant(r, nullptr).has_value());
  // The variable is cleared only once the report has reached the sink. The environment belongs to
  // the whole process, so leaving it set would let later tests report too.
  ASSERT_TRUE(sink.WaitForRequests("/report", 1));
  unsetenv("ERROR_TRACKING_URL");
  auto reqs = sink.RequestsTo("/report");
  // Exactly one request, tagged svc.Op, shows that the svc.Quiet failure above sent nothing.
  ASSERT_EQ(reqs.size(), 1u);
  auto j = ordered_json::parse(reqs[0].body);
  EXPECT_EQ(j["message"], "店铺编号为空");
  EXPECT_EQ(j["tags"]["ServiceName"], "svc.Op");
  EXPECT_EQ(j["tags"]["TenantID"], "3");
  EXPECT_EQ(j["tags"]["ShopCode"], "");
  EXPECT_EQ(j["tags"]["Version"], "");

  // A service failure is not reported.
  setenv("ERROR_TRACKING_URL", (sink.BaseURL() + "/report").c_str(), 1);
  // Both headers are present, so the identity step passes, even with a null store, and the only
  // failure left is the service's.
  Context svc_fail = MakeContext({{"tenantId", "3"}, {"shopCode", "S"}});
  auto r3 = MakeResponder(svc_fail, "svc.Op");
  ASSERT_TRUE(CheckTenant(r3, nullptr).has_value());
  AnswerError(r3, service::Failed("x"));
  unsetenv("ERROR_TRACKING_URL");
  // A report that must not come cannot be waited for, so a stray one gets 200 ms to arrive before
  // the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sink.RequestsTo("/report").size(), 1u);
}

}  // namespace
}  // namespace routers::api::v1
