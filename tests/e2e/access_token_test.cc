// The optional access token (ApiToken) against the real binary: every API
// route refuses a missing or wrong bearer token with 401, preflight stays
// open, images are served but folders no longer listed, and the token shows
// up nowhere the service writes.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_cloud.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::ordered_json;
using support::Headers;
using support::HttpRequest;

// Configured as ApiToken and also the needle searched for in logs and reports, so it must be
// distinctive enough that no other output contains it.
constexpr const char* kToken = "Tk-4f9a0c2e7b1d5a83";
// Compared byte for byte, so key order and spacing count. The outer code is 401 like the HTTP
// status, while resultCode inside stays "500".
constexpr const char* kRefused =
    R"({"code":401,"data":{"resultCode":"500","resultData":"Token鉴权失败"},"msg":"Token鉴权失败"})";
// Names both the folder under ImagePath and the URL segment after /images/, and is the text looked
// for in a folder listing.
constexpr const char* kDay = "20220523";
constexpr const char* kFile = "1653271532483920.jpeg";
// The space after \xe0 ends the hex escape; a hex digit there would be read as part of it. There
// must be no zero byte either, since the comparison stops at the first one.
constexpr const char* kImageBytes = "\xff\xd8\xff\xe0 not really a jpeg";
constexpr const char* kReportPath = "/report";

// One request to send: the path carries its query string already encoded, and the body goes out as
// it stands.
struct Route {
  std::string method;
  std::string path;
  std::string body;
};

// Every API route, each with a body its handler can decode.
const std::vector<Route>& ApiRoutes() {
  // Built on the first call and kept until exit, so the returned reference stays valid. A route
  // added here is picked up by the refusal, acceptance, preflight and reporting tests; with the
  // right token its body must lead to 200 or 500.
  static const std::vector<Route> kRoutes = {
      {"POST", "/api/v1/quellin/saveCameraInfo", "{}"},
      {"DELETE", "/api/v1/quellin/deleteCameraInfo?computerUUID=c&cameraUUID=k", ""},
      {"GET", "/api/v1/quellin/getCameraInfo?computerSN=pc", ""},
      {"POST", "/api/v1/quellin/uploadImages", "{}"},
      {"POST", "/api/v1/quellin/getDailyRecordList", R"({"page":1,"size":10})"},
      {"GET", "/api/v1/quellin/getImagesInfo?uid=x", ""},
      {"POST", "/api/v1/quellin/getDailyRecordExcel", "{}"},
      {"GET", "/api/v1/quellin/info", ""},
      // the work-log viewer's read-only routes
      {"POST", "/api/v1/quellin/getViewerDailyRecordList", R"({"page":1,"size":10})"},
      {"POST", "/api/v1/quellin/getDailyRecordDayCount", "{}"},
      {"GET", "/api/v1/quellin/getDailyRecordCameras", ""},
      {"GET", "/api/v1/quellin/getViewerCameraInfo?computerSN=pc", ""},
  };
  return kRoutes;
}

// Adds the header to a complete identity, so a refusal can only be due to the token. The value is
// sent raw, scheme included, which lets callers pass malformed ones.
Headers WithAuthorization(const std::string& value) {
  Headers h = support::Identity();
  h.emplace_back("Authorization", value);
  return h;
}

class AccessTokenTest : public ::testing::Test {
 protected:
  AccessTokenTest()
      : svc(
            [](ordered_json& c) {
              c["ApiToken"] = kToken;
              std::string day = c["ImagePath"].get<std::string>() + "/" + kDay;
              // The day folder must exist before the image can be written into it, and it gives
              // the listing test a folder that would have something to show.
              std::filesystem::create_directories(day);
              support::WriteFile(day + "/" + kFile, kImageBytes);
            },
            {"ERROR_TRACKING_URL=" + tracker.BaseURL() + kReportPath}) {}
  // Checked here and not in the constructor because ASSERT_TRUE returns from the function, which a
  // constructor does not allow. A failure here also keeps the test body from running against a
  // dead service.
  void SetUp() override { ASSERT_TRUE(svc.started) << svc.proc.Stderr(); }

  support::HttpResponse Call(const Route& r, const Headers& h) {
    return HttpRequest(svc.port, r.method, r.path, r.body, h);
  }

  // Must stay declared before svc: members are constructed in this order and the service's
  // environment needs the tracker's URL. Destruction runs in reverse, so the tracker outlives the
  // service that reports to it.
  support::FakeCloud tracker;  // receives error reports
  support::ServiceFixture svc;
};

TEST_F(AccessTokenTest, EveryRouteRefusesAMissingOrWrongTokenWithTheEnvelope) {
  // Each entry breaks one thing. The extra "x" catches a comparison that stops at the token's
  // length; dropping the first character ("k-4f9a..." for "Tk-4f9a...") catches one that accepts a
  // part of the token. The last three hold the scheme to account: another one, none, and one with
  // no token after it.
  const std::vector<std::pair<std::string, Headers>> refused = {
      {"no Authorization", support::Identity()},
      {"empty", WithAuthorization("")},
      {"wrong token", WithAuthorization("Bearer not-the-token")},
      {"token with a byte more", WithAuthorization(std::string("Bearer ") + kToken + "x")},
      {"token cut short", WithAuthorization(std::string("Bearer ") + std::string(kToken).substr(1))},
      {"other scheme", WithAuthorization(std::string("Basic ") + kToken)},
      {"no scheme", WithAuthorization(kToken)},
      {"scheme alone", WithAuthorization("Bearer")},
  };
  for (const Route& route : ApiRoutes()) {
    for (const auto& [label, headers] : refused) {
      auto res = Call(route, headers);
      EXPECT_EQ(res.status, 401) << route.path << " / " << label;
      EXPECT_EQ(res.body, kRefused) << route.path << " / " << label;
      EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8") << route.path;
    }
  }
  // Checked before the identity and before routing: nothing shows without the token.
  EXPECT_EQ(HttpRequest(svc.port, "GET", "/api/v1/quellin/info").body, kRefused);
  // With an identity but no token, an unknown route answers 401 and not 404, so a caller cannot
  // probe which routes exist. The next line does the same for a known path under the wrong method.
  EXPECT_EQ(HttpRequest(svc.port, "GET", "/api/v1/quellin/noSuchRoute", "", support::Identity()).status, 401);
  EXPECT_EQ(HttpRequest(svc.port, "POST", "/api/v1/quellin/info", "", support::Identity()).status, 401);
}

TEST_F(AccessTokenTest, TheRightTokenReachesEveryHandler) {
  // The scheme is matched without regard to case, and more than one space may follow it: the last
  // entry has two.
  for (const std::string& scheme : {"Bearer ", "bearer ", "BEARER  "}) {
    for (const Route& route : ApiRoutes()) {
      auto res = Call(route, WithAuthorization(scheme + kToken));
      // What each handler answers to these bodies without any token set.
      EXPECT_TRUE(res.status == 200 || res.status == 500) << route.path << " / " << scheme << ": " << res.status;
      // Catches the refusal text arriving under another status, such as 500, which the check above
      // would let through.
      EXPECT_EQ(res.body.find("Token鉴权失败"), std::string::npos) << route.path;
    }
  }
  // Unknown routes are only told apart once the token is right.
  auto res = HttpRequest(svc.port, "GET", "/api/v1/quellin/noSuchRoute", "",
                         WithAuthorization(std::string("Bearer ") + kToken));
  // Same path as in the refusal test, where it gave 401: only the token makes the difference.
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found");
}

TEST_F(AccessTokenTest, PreflightStaysOpen) {
  // Browsers send a preflight without the Authorization header or the identity headers, so the
  // request carries Origin alone. Demanding a token here would block every cross-origin call
  // before it starts.
  for (const Route& route : ApiRoutes()) {
    auto res = HttpRequest(svc.port, "OPTIONS", route.path, "", {{"Origin", "http://pc"}});
    EXPECT_EQ(res.status, 200) << route.path;
    // The answer is a JSON string, so the quotation marks belong to the body.
    EXPECT_EQ(res.body, "\"Options Request!\"") << route.path;
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "*") << route.path;
  }
}

TEST_F(AccessTokenTest, ImagesServeWithoutTokenButFoldersAreNotListed) {
  const std::string file = std::string("/images/") + kDay + "/" + kFile;
  for (const std::string& method : {"GET", "HEAD"}) {
    auto res = HttpRequest(svc.port, method, file);
    EXPECT_EQ(res.status, 200) << method;
    // An answer to HEAD carries no body, so only GET can be compared with the stored bytes.
    if (method == "GET") EXPECT_EQ(res.body, kImageBytes);
  }
  // A wrong token on an image request changes nothing either.
  EXPECT_EQ(HttpRequest(svc.port, "GET", file, "", WithAuthorization("Bearer nope")).status, 200);

  // The root, the day folder with and without its trailing slash, and a spelling with a "."
  // segment: a rule matching only one form would let another list the files.
  for (const std::string& folder : {std::string("/images/"), std::string("/images/") + kDay + "/",
                                    std::string("/images/") + kDay, std::string("/images/./") + kDay + "/"}) {
    // Even the right token opens no listing; setting ApiToken turns listings off for everyone.
    for (const Headers& h : {Headers{}, WithAuthorization(std::string("Bearer ") + kToken)}) {
      auto res = HttpRequest(svc.port, "GET", folder, "", h);
      // Exactly 404, so the form without a trailing slash may not answer with a redirect that
      // confirms the folder exists.
      EXPECT_EQ(res.status, 404) << folder;
      EXPECT_EQ(res.body.find(kFile), std::string::npos) << folder;
    }
  }
  EXPECT_EQ(HttpRequest(svc.port, "GET", "/images/20220524/none.jpeg").status, 404);
}

TEST_F(AccessTokenTest, RefusalsAreNotReportedAndTheTokenIsWrittenNowhere) {
  // Contains the real token as its beginning, so a service that wrote down the rejected header
  // would be caught by the search for kToken below.
  const std::string wrong = std::string("Bearer ") + kToken + "-guess";
  for (const Route& route : ApiRoutes()) ASSERT_EQ(Call(route, WithAuthorization(wrong)).status, 401);
  // A failed identity is reported; once its report is in, any report of the
  // refusals made before it would be too.
  auto res = HttpRequest(svc.port, "GET", "/api/v1/quellin/info", "",
                         {{"Authorization", std::string("Bearer ") + kToken}});
  // The right token without an identity passes the token check and fails at the next one, which is
  // the kind of error that does get reported.
  ASSERT_EQ(res.status, 500) << res.body;
  ASSERT_TRUE(tracker.WaitForRequests(kReportPath, 1));
  auto reports = tracker.RequestsTo(kReportPath);
  // Exactly one: the failed identity. Any refusal from the loop above would raise the count.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].body.find("租户号为空"), std::string::npos) << reports[0].body;
  EXPECT_EQ(reports[0].body.find(kToken), std::string::npos);

  // The process has to end before its output is searched, so that lines written during shutdown
  // are included.
  svc.proc.Signal(SIGTERM);
  svc.proc.Wait();
  for (const std::string& out : {svc.proc.Log(), svc.proc.Stdout(), svc.proc.Stderr()}) {
    EXPECT_EQ(out.find(kToken), std::string::npos) << out;
  }
}

// Starts its own service because the fixture above always sets a token. An empty ApiToken must
// behave like none at all: unknown routes give 404 again and folders are listed.
TEST(AccessTokenUnset, AnEmptyTokenChangesNothing) {
  support::ServiceFixture svc([](ordered_json& c) {
    c["ApiToken"] = "";
    // Gives the image root an entry whose name the listing must show.
    std::filesystem::create_directories(c["ImagePath"].get<std::string>() + "/" + kDay);
  });
  ASSERT_TRUE(svc.started) << svc.proc.Stderr();
  auto info = HttpRequest(svc.port, "GET", "/api/v1/quellin/noSuchRoute", "", support::Identity());
  EXPECT_EQ(info.status, 404);
  auto refused = HttpRequest(svc.port, "GET", "/api/v1/quellin/info");
  EXPECT_EQ(refused.status, 500);  // the identity check answers, not a token check
  auto listing = HttpRequest(svc.port, "GET", "/images/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_NE(listing.body.find(kDay), std::string::npos) << listing.body;
}

}  // namespace
