// The status report GET /api/v1/quellin/info against the running service.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/calendar.h"
#include "support/fake_cloud.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace {

using nlohmann::ordered_json;
using support::FakeCloud;
using support::HttpRequest;
using support::DateFromToday;
using support::Identity;

// Asks the running service for its status report and compares each part with its source: plan
// figures from a fake cloud, disk sizes from statvfs and cameras from the local registry. InfoTest
// starts the service with the fake cloud as its cloud and with tenant 1 and shop S1 as its own
// identity. A test sets the cloud's answer before it calls Info, because the report may query the
// cloud. The failures of single sources must show as zeros or empty values within a 200 answer;
// only a missing request identity gives an error.
const char kProduct[] = "/saas-quellin-service/api/v1/quellin/getClientProductInfo";

// The usage figures are fixed at 12.5 of 1024, so a test can tell passed-on cloud figures from the
// zeros of a rejected answer by the due date alone.
std::string Product(const std::string& due) {
  return FakeCloud::Envelope(R"({"usedSize":12.5,"totalSize":1024,"dueTime":")" + due +
                             R"(","updateTime":"2020-01-01 00:00:00"})");
}

class InfoTest : public ::testing::Test {
 protected:
  InfoTest()
      : svc([this](ordered_json& c) {
          c["Url"]["QuellinUrl"] = cloud.BaseURL() + "/saas-quellin-service";
          c["TenantID"] = 1;
          c["ShopCode"] = "S1";
          // The folder must exist for its volume to be measured; the report gives zeros for a path
          // that is not there.
          std::filesystem::create_directories(c["ImagePath"].get<std::string>());
        }) {}
  // A fatal failure here keeps the test body from running against a service that never started.
  void SetUp() override { ASSERT_TRUE(svc.started) << svc.proc.Stderr(); }

  support::HttpResponse Info(const std::string& query = "", const support::Headers& id = Identity("1", "S1")) {
    return HttpRequest(svc.port, "GET", "/api/v1/quellin/info" + query, "", id);
  }
  // The schema step runs beside start-up; the registry needs its three tables.
  void WaitForRegistryTables() {
    for (int i = 0; i < 500; ++i) {
      if (support::SqlValue(svc.proc.DbPath(), "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                                               "('camera_info','computer_info','camera_computer_merge')") == "3")
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // FAIL leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well.
    FAIL() << "tables never appeared";
  }
  // The owning shop comes from the `id` headers alone, as the body names none. The UUIDs are sent
  // empty, and the listing later shows a computerUUID that the service filled in.
  void Register(const std::string& computer_sn, const std::string& camera_sn, const support::Headers& id) {
    ordered_json camera = {{"cameraUUID", ""},      {"cameraIP", "10.0.0.9"}, {"cameraSN", camera_sn},
                           {"cameraPort", "554"},   {"loginName", "admin"},   {"password", "pw"},
                           {"cameraName", "cam-" + camera_sn}, {"state", 1}};
    ordered_json body = {{"cameraInfoDTOList", ordered_json::array({camera})},
                         {"computerUUID", ""},
                         {"computerSN", computer_sn},
                         {"computerName", "pc"}};
    auto r = HttpRequest(svc.port, "POST", "/api/v1/quellin/saveCameraInfo", body.dump(), id);
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // Must stay declared before svc: members are built in this order and the configuration of svc
  // reads cloud.BaseURL(). Destruction runs the other way, so the service ends before its cloud.
  FakeCloud cloud;
  support::ServiceFixture svc;
};

TEST_F(InfoTest, DueDateTomorrowPassesTheCloudFiguresOnInKeyOrder) {
  cloud.Answer(kProduct, {200, {}, Product(DateFromToday(1)), {}});
  auto r = Info();
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["code"], 200);
  EXPECT_EQ(j["msg"], "ok");
  EXPECT_EQ(j["data"]["resultCode"], "200");
  const ordered_json& d = j["data"]["resultData"];
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  // The order of the keys is part of the check, which ordered_json preserves from the answer.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "dueTime", "cloudUseSized", "cloudTotalSized", "localUseSized",
                                            "localTotalSized", "cameraInfo"}));
  EXPECT_EQ(d["type"], 1);
  EXPECT_EQ(d["dueTime"], DateFromToday(1));
  EXPECT_EQ(d["cloudUseSized"], 12.5);
  EXPECT_EQ(d["cloudTotalSized"], 1024);
  EXPECT_EQ(d["cameraInfo"], ordered_json::array());

  // The query carries this shop's configured identity.
  auto q = cloud.RequestsTo(kProduct).at(0);
  EXPECT_EQ(q.query, "tenantId=1&shopCode=S1");
  EXPECT_EQ(q.Header("tenantId"), "1");
  EXPECT_EQ(q.Header("shopCode"), "S1");
}

// A cloud that stops answering holds no report: the first answers with the
// figures of the last query that ended, and their age; reports made while the
// cloud is silent share its one query rather than each waiting for it.
TEST_F(InfoTest, ASilentCloudHoldsNoReport) {
  cloud.Answer(kProduct, {200, {}, Product(DateFromToday(1)), {}});
  // This report leaves the service with figures to fall back on. They are fresh, so the answer
  // carries no age header.
  auto first = Info();
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_FALSE(first.HasHeader("X-Cloud-Info-Age"));
  // From here the cloud takes 20 s to answer. The number of queries is noted first, so that the
  // later ones can be counted from it.
  cloud.Answer(kProduct, {200, {}, Product(DateFromToday(1)), std::chrono::seconds(20)});
  const std::size_t queries = cloud.RequestsTo(kProduct).size();
  std::vector<std::thread> others;
  // Each thread writes only its own element, and the vector is never resized, so no lock is
  // needed. The threads are joined before the statuses are read.
  std::vector<int> statuses(8);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    others.emplace_back([&, i] { statuses[i] = Info().status; });
  }
  auto late = Info();
  for (auto& t : others) t.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  ASSERT_EQ(late.status, 200) << late.body;
  ordered_json j = late.Json();
  const ordered_json& d = j["data"]["resultData"];
  EXPECT_EQ(d["type"], 1);
  EXPECT_EQ(d["cloudUseSized"], 12.5);
  EXPECT_FALSE(late.Header("X-Cloud-Info-Age").empty());
  // The reports shared the one query still running.
  EXPECT_TRUE(cloud.WaitForRequests(kProduct, queries + 1));
  // Nine reports, eight from the threads and one from the test itself, may add just one query
  // between them.
  EXPECT_EQ(cloud.RequestsTo(kProduct).size(), queries + 1);
}

TEST_F(InfoTest, PastUnreadableOrAbsentDueDateLeavesTheCloudAtZero) {
  // A due date of yesterday or today no longer counts, nor does one with slashes, an empty one or
  // none at all. The date in 2999 would be good, but its envelope is built with "500" as last
  // argument. In the last two cases the cloud answers with an error status.
  const std::vector<std::pair<int, std::string>> answers = {
      {200, Product(DateFromToday(-1))},
      {200, Product(DateFromToday(0))},
      {200, Product("2999/01/01")},
      {200, Product("")},
      {200, FakeCloud::Envelope("{}")},
      {200, FakeCloud::Envelope(R"({"dueTime":"2999-01-01"})", 200, "500")},
      {500, R"({"code":500,"data":"x"})"},
      {404, ""},
  };
  for (const auto& [status, body] : answers) {
    cloud.Answer(kProduct, {status, {}, body, {}});
    auto r = Info();
    ASSERT_EQ(r.status, 200) << r.body;
    const ordered_json d = r.Json()["data"]["resultData"];
    EXPECT_EQ(d["type"], 0) << body;
    EXPECT_EQ(d["dueTime"], "") << body;
    EXPECT_EQ(d["cloudUseSized"], 0) << body;
    EXPECT_EQ(d["cloudTotalSized"], 0) << body;
  }
}

TEST_F(InfoTest, LocalSizesAreThoseOfTheImageFolderVolumeInMebibytes) {
  struct statvfs st {};
  ASSERT_EQ(statvfs(svc.config["ImagePath"].get<std::string>().c_str(), &st), 0);
  // Blocks times fragment size gives bytes, and 1048576 bytes are a mebibyte: 1,000,000 blocks of
  // 4096 bytes make 3906.25.
  double total_mib = static_cast<double>(st.f_blocks) * st.f_frsize / 1048576;
  // Wine hands the Windows executable the space free to unprivileged users as
  // the volume's free space, so blocks reserved for the superuser count as used there.
  auto free_blocks = support::TestsWindowsBinary() ? st.f_bavail : st.f_bfree;
  double used_mib = static_cast<double>(st.f_blocks - free_blocks) * st.f_frsize / 1048576;

  const ordered_json d = Info().Json()["data"]["resultData"];
  char expect_total[64];
  // Printing with two decimals and reading the text back gives the double nearest to the rounded
  // figure, so it can be compared exactly with the parsed JSON number.
  std::snprintf(expect_total, sizeof expect_total, "%.2f", total_mib);
  EXPECT_EQ(d["localTotalSized"].get<double>(), std::strtod(expect_total, nullptr));
  // Other processes write to the same disk meanwhile: the used figure may move a little.
  EXPECT_NEAR(d["localUseSized"].get<double>(), used_mib, 256);
  double hundredths = d["localUseSized"].get<double>() * 100;
  // The used figure can't be compared exactly, so its rounding is checked by itself: a hundred
  // times a number with two decimals is whole, apart from floating-point error.
  EXPECT_NEAR(hundredths, std::round(hundredths), 1e-6);
}

TEST_F(InfoTest, CamerasAreThisShopsWhateverTheRequestHeadersSay) {
  ASSERT_NO_FATAL_FAILURE(WaitForRegistryTables());
  // Both shops register the same computer serial number, so only the shop can tell the two cameras
  // apart.
  Register("PC1", "CAM-OURS", Identity("1", "S1"));
  Register("PC1", "CAM-THEIRS", Identity("2", "OTHER"));

  // The request comes in the other shop's name, yet the listing must follow the configured shop
  // and return its one camera.
  auto r = Info("?computerSN=PC1", Identity("2", "OTHER"));
  ASSERT_EQ(r.status, 200) << r.body;
  const ordered_json cams = r.Json()["data"]["resultData"]["cameraInfo"];
  ASSERT_EQ(cams.size(), 1u) << cams.dump();
  EXPECT_EQ(cams[0]["cameraSN"], "CAM-OURS");
  EXPECT_FALSE(cams[0]["computerUUID"].get<std::string>().empty());

  // Without a serial number there is no listing.
  EXPECT_EQ(Info("", Identity("1", "S1")).Json()["data"]["resultData"]["cameraInfo"], ordered_json::array());
}

TEST_F(InfoTest, MissingIdentityIsTheOnlyFailure) {
  // With both headers missing the tenant is reported, so it is checked first; the shop is named
  // only once a tenant is given.
  auto r = Info("", {});
  ASSERT_EQ(r.status, 500) << r.error << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["code"], 500);
  EXPECT_EQ(j["msg"], "fail");
  EXPECT_EQ(j["data"]["resultCode"], "500");
  EXPECT_EQ(j["data"]["resultData"], "租户号为空");
  auto no_shop = Info("", {{"tenantId", "1"}});
  ASSERT_EQ(no_shop.status, 500) << no_shop.error << no_shop.body;
  EXPECT_EQ(no_shop.Json()["data"]["resultData"], "店铺编号为空");
}

// Uses a plain fixture, as InfoTest would create the image folder. Here the path must stay absent,
// so that measuring it fails while the report still answers 200.
TEST(InfoLocalSizes, FolderThatCannotBeMeasuredGivesZeros) {
  support::ServiceFixture svc([](ordered_json& c) { c["ImagePath"] = c["ImagePath"].get<std::string>() + "/no/such"; });
  ASSERT_TRUE(svc.started) << svc.proc.Stderr();
  auto r = HttpRequest(svc.port, "GET", "/api/v1/quellin/info", "", Identity());
  ASSERT_EQ(r.status, 200) << r.body;
  const ordered_json d = r.Json()["data"]["resultData"];
  EXPECT_EQ(d["localTotalSized"], 0);
  EXPECT_EQ(d["localUseSized"], 0);
  EXPECT_EQ(d["type"], 0);  // the cloud is unreachable here
}

}  // namespace
