// The endpoint report the service sends to the cloud when it starts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/fake_cloud.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace {

using nlohmann::ordered_json;
using support::CannedAnswer;
using support::FakeCloud;

// Runs the service against a fake cloud and checks the one report it posts at start-up: its
// headers, its JSON body, how redirects are followed and what is logged when it fails. Because the
// report goes out as the service starts, a test sets the fake cloud's answer first and only then
// builds Reporting, whose constructor starts the service. The test then waits for the request to
// arrive or for the error line in the log, and reads the results after that.
const char kLocalInfo[] = "/saas-quellin-service/api/v1/quellin/localInfo";

// Messages of the error lines written by the endpoint report.
std::vector<std::string> ReportErrors(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // The level stands between two tabs and the message after the last one, so a line holding
    // "\terror\t" and "update_config_info.cc:" and ending in "\tForbidden" gives "Forbidden". An
    // error with an empty message gives an empty string and still counts as one entry.
    if (line.find("\terror\t") == std::string::npos || line.find("update_config_info.cc:") == std::string::npos)
      continue;
    out.push_back(line.substr(line.rfind('\t') + 1));
  }
  return out;
}

// Starts the service against `cloud` and waits until the report has arrived.
class Reporting {
 public:
  // `tweak` runs after the defaults, so it can override or erase any of them. Tests declare the
  // cloud before this object, so the service is torn down while the cloud still exists.
  Reporting(FakeCloud& cloud, const std::function<void(ordered_json&)>& tweak = nullptr)
      : svc([&](ordered_json& c) {
          c["Url"]["QuellinUrl"] = cloud.BaseURL() + "/saas-quellin-service";
          c["LocalIp"] = "10.0.0.5";
          c["TenantID"] = 77;
          c["ShopCode"] = "SHOP7";
          if (tweak) tweak(c);
        }) {}
  support::ServiceFixture svc;
};

TEST(EndpointReport, StartUpPostsAddressPortAndFolderWithTheShopIdentity) {
  FakeCloud cloud;
  cloud.Answer(kLocalInfo, {200, {}, FakeCloud::Envelope("null"), {}});
  Reporting r(cloud);
  ASSERT_TRUE(r.svc.started) << r.svc.proc.Stderr();
  ASSERT_TRUE(cloud.WaitForRequests(kLocalInfo, 1));

  auto req = cloud.RequestsTo(kLocalInfo).at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.query, "");
  EXPECT_EQ(req.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(req.Header("tenantId"), "77");
  EXPECT_EQ(req.Header("shopCode"), "SHOP7");
  ordered_json body = ordered_json::parse(req.body);
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  // ordered_json keeps the keys in the order they were parsed, so this checks their order in the
  // body as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"localIp", "localPort", "localImagePath"}));
  EXPECT_EQ(body["localIp"], "10.0.0.5");  // the configured address, no interface looked at
  // The port travels as a JSON string; a number would not compare equal here.
  EXPECT_EQ(body["localPort"], std::to_string(r.svc.port));
  EXPECT_EQ(body["localImagePath"], r.svc.config["ImagePath"]);
  EXPECT_TRUE(ReportErrors(r.svc.proc.Log()).empty()) << r.svc.proc.Log();
}

TEST(EndpointReport, WithoutShopCodeTheShopHeaderIsLeftOut) {
  FakeCloud cloud;
  cloud.Answer(kLocalInfo, {204, {}, "", {}});
  Reporting r(cloud, [](ordered_json& c) { c.erase("ShopCode"); });
  ASSERT_TRUE(r.svc.started) << r.svc.proc.Stderr();
  ASSERT_TRUE(cloud.WaitForRequests(kLocalInfo, 1));
  auto req = cloud.RequestsTo(kLocalInfo).at(0);
  EXPECT_FALSE(req.HasHeader("shopCode"));
  EXPECT_EQ(req.Header("tenantId"), "77");
}

TEST(EndpointReport, UnreachableCloudLogsOneErrorAndTheServiceServes) {
  support::ServiceFixture svc;  // both cloud URLs point at a closed port
  ASSERT_TRUE(svc.started) << svc.proc.Stderr();
  ASSERT_TRUE(svc.proc.WaitForLog("update_config_info.cc:"));
  EXPECT_EQ(ReportErrors(svc.proc.Log()).size(), 1u) << svc.proc.Log();
  auto res = support::HttpRequest(svc.port, "GET", "/api/v1/quellin/info", "", support::Identity());
  EXPECT_EQ(res.status, 200);
}

TEST(EndpointReport, RedirectIsFollowedWithTheBody) {
  FakeCloud cloud;
  // A 307 obliges the client to repeat the same method and body, which the checks on the second
  // path confirm. The Location is only a path, so it resolves against the same fake cloud.
  cloud.Answer(kLocalInfo, {307, {{"Location", "/moved/localInfo"}}, "", {}});
  cloud.Answer("/moved/localInfo", {200, {}, "", {}});
  Reporting r(cloud);
  ASSERT_TRUE(r.svc.started) << r.svc.proc.Stderr();
  ASSERT_TRUE(cloud.WaitForRequests("/moved/localInfo", 1));
  auto moved = cloud.RequestsTo("/moved/localInfo").at(0);
  EXPECT_EQ(moved.method, "POST");
  EXPECT_EQ(ordered_json::parse(moved.body)["localIp"], "10.0.0.5");
  EXPECT_EQ(moved.Header("tenantId"), "77");
}

// What the error line says for each kind of failed answer.
TEST(EndpointReport, FailedAnswersAreLoggedWithTheClientMessage) {
  struct Case {
    CannedAnswer answer;
    std::string message;
  };
  // For 401, 403 and 502 the status text is expected and the body is ignored. For 500 the string
  // in "data" is expected, even an empty one, when "code" is 500 or absent; another code or a
  // "data" that is no string gives the general busy text. A body that is a bare JSON string is the
  // message itself.
  const std::vector<Case> cases = {
      {{401, {}, R"({"error":"e","message":"m","data":"d"})", {}}, "Unauthorized"},
      {{403, {}, R"({"message":"no"})", {}}, "Forbidden"},
      {{502, {{"Content-Type", "text/html"}}, "<html><h1>502</h1></html>", {}}, "Bad Gateway"},
      {{500, {}, R"({"error":"Internal","message":"m","path":"/x","data":"d"})", {}}, "d"},
      {{500, {}, R"({"code":500,"data":"店铺不存在","msg":"fail"})", {}}, "店铺不存在"},
      {{500, {}, R"({"code":500,"data":"","msg":"fail"})", {}}, ""},
      {{500, {}, R"({"code":400,"data":"","msg":"fail"})", {}}, "服务器太忙了，请稍后再试！"},
      {{500, {}, R"({"code":500,"data":{"x":1},"msg":"fail"})", {}}, "服务器太忙了，请稍后再试！"},
      {{500, {}, R"("维护中")", {}}, "维护中"},
      {{302, {{"Location", "/loop"}}, "", {}}, "too many redirects"},
  };
  // Each case gets its own cloud and service, so exactly one error line can be demanded from a
  // fresh log.
  for (const auto& c : cases) {
    FakeCloud cloud;
    cloud.Answer(kLocalInfo, c.answer);
    cloud.Answer("/loop", {302, {{"Location", "/loop"}}, "", {}});
    Reporting r(cloud);
    ASSERT_TRUE(r.svc.started) << r.svc.proc.Stderr();
    ASSERT_TRUE(r.svc.proc.WaitForLog("update_config_info.cc:")) << c.answer.status << " " << c.answer.body;
    auto errors = ReportErrors(r.svc.proc.Log());
    ASSERT_EQ(errors.size(), 1u) << r.svc.proc.Log();
    if (c.message == "too many redirects") {
      // The first request goes to the report path and is not counted here; the ten redirects
      // followed after it all land on /loop. The case's text only selects this branch, as the
      // logged message need only be non-empty.
      EXPECT_EQ(cloud.RequestsTo("/loop").size(), 10u);
      EXPECT_FALSE(errors[0].empty());
    } else {
      EXPECT_EQ(errors[0], c.message) << c.answer.status << " " << c.answer.body;
    }
  }
}

}  // namespace
