/*
 * Runs the cloud product lookup, and the summary built on it, against a fake cloud that answers
 * one path. A test first sets the answer with CloudSays, then calls GetCloudInfo with api_ or goes
 * through a service that borrows it. Date parsing and the in-force comparison are checked apart
 * with fixed instants, while the summary uses dates counted from today. Local disk sizes are
 * checked with a temporary folder.
 */
#include "service/status_report/quellin_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "service/status_report/client_product_vo.h"
#include "service/status_report/cloud_info.h"
#include "support/calendar.h"
#include "support/fake_cloud.h"
#include "support/temp_dir.h"

namespace service::status_report {
namespace {

using support::DateFromToday;
using support::FakeCloud;
using Json = nlohmann::ordered_json;

const char kProductPath[] = "/saas-quellin-service/api/v1/quellin/getClientProductInfo";

// A cloud client of shop 42/SHOP9 pointed at a fake cloud.
class CloudFixture : public ::testing::Test {
 protected:
  // Must be called before the request it is meant for. The loops below call it again for each case
  // and rely on the newest answer being served.
  void CloudSays(int status, const std::string& body) { cloud_.Answer(kProductPath, {status, {}, body, {}}); }
  // The service holds only a pointer to api_, so it must not outlive the fixture. Its ImagePath is
  // left unset.
  QuellinService Service() const {
    QuellinService svc;
    svc.Cloud = &api_;
    return svc;
  }

  // Declared before api_, whose initializer asks it for the base URL; members are built in
  // declaration order.
  FakeCloud cloud_;
  cloud::CloudApi api_{{.QuellinUrl = cloud_.BaseURL() + "/saas-quellin-service", .TenantID = "42", .ShopCode = "SHOP9"}};
};

using GetCloudInfoTest = CloudFixture;

TEST_F(GetCloudInfoTest, QueriesWithTheShopIdentityAndReadsTheProduct) {
  CloudSays(200, FakeCloud::Envelope(
                     R"({"usedSize":12.5,"totalSize":1024,"dueTime":"2031-02-03","updateTime":"x","extra":1})"));
  ClientProductVO vo = GetCloudInfo(api_);
  EXPECT_EQ(vo.UsedSize, 12.5);
  EXPECT_EQ(vo.TotalSize, 1024);
  EXPECT_EQ(vo.DueTime, "2031-02-03");
  EXPECT_EQ(vo.UpdateTime, "x");

  // The shop identity travels twice, in the query and in the headers, and both are checked.
  auto reqs = cloud_.RequestsTo(kProductPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].query, "tenantId=42&shopCode=SHOP9");
  EXPECT_EQ(reqs[0].Header("tenantId"), "42");
  EXPECT_EQ(reqs[0].Header("shopCode"), "SHOP9");
}

TEST_F(GetCloudInfoTest, AnythingButAnAcceptedAnswerGivesTheZeroRecord) {
  // The product itself is good, so in the first four cases only the wrapping can cause the zeros:
  // an HTTP status of 500, a 500 inside the envelope, or an outer code given as the text "200".
  // The last two have no product object at all.
  const char* product = R"({"usedSize":1,"totalSize":2,"dueTime":"2031-02-03"})";
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {
      {500, FakeCloud::Envelope(product)},
      {200, FakeCloud::Envelope(product, 500)},
      {200, FakeCloud::Envelope(product, 200, "500")},
      {200, std::string(R"({"code":"200","data":{"resultCode":"200","resultData":)") + product + "}}"},
      {200, "not json"},
      {200, FakeCloud::Envelope(R"("text")")},
  };
  for (const auto& c : cases) {
    CloudSays(c.status, c.body);
    ClientProductVO vo = GetCloudInfo(api_);
    EXPECT_EQ(vo.UsedSize, 0) << c.body;
    EXPECT_EQ(vo.TotalSize, 0) << c.body;
    EXPECT_EQ(vo.DueTime, "") << c.body;
  }
}

TEST_F(GetCloudInfoTest, FieldsOfAnotherTypeStayZero) {
  // One field of the wrong type does not spoil the record: "12" is not converted to a number, yet
  // totalSize beside it is read.
  CloudSays(200, FakeCloud::Envelope(R"({"USEDSIZE":"12","totalSize":7,"dueTime":20310203})"));
  ClientProductVO vo = GetCloudInfo(api_);
  EXPECT_EQ(vo.UsedSize, 0);
  EXPECT_EQ(vo.TotalSize, 7);
  EXPECT_EQ(vo.DueTime, "");
}

TEST(ParseDueDateTest, OnlyYearMonthDayWithHyphens) {
  using namespace std::chrono;
  EXPECT_EQ(ParseDueDate("2030-01-01"), sys_days{2030y / 1 / 1});
  EXPECT_EQ(ParseDueDate("2024-02-29"), sys_days{2024y / 2 / 29});
  // 2023-02-29 has the right shape but is no real day; 2030-1-01 lacks a digit, and a time after
  // the date is refused too.
  for (const char* bad : {"2030/01/01", "2023-02-29", "2030-1-01", "2030-13-01", "2030-01-01 00:00:00", "", "x"})
    EXPECT_FALSE(ParseDueDate(bad).has_value()) << bad;
}

// The due instant itself no longer counts: in force only strictly before it,
// whatever fraction of a second the clock reads.
TEST(InForceAtTest, StrictlyBeforeTheDueInstant) {
  using namespace std::chrono;
  const sys_seconds due = sys_days{2030y / 1 / 1};
  struct Case {
    system_clock::time_point now;
    bool in_force;
  };
  // Rounding the clock up to whole seconds would turn due minus 1 ms into due itself and fail the
  // second case.
  const Case cases[] = {{due - seconds{1}, true},
                        {due - milliseconds{1}, true},
                        {due, false},
                        {due + milliseconds{999}, false},
                        {due + days{1}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(InForceAt(due, c.now), c.in_force) << (c.now - due).count();
}

using GetQuellinInfoTest = CloudFixture;

TEST_F(GetQuellinInfoTest, CloudFiguresOnlyWhileTheDueDateLiesAhead) {
  struct Case {
    std::string due;
    int type;
  };
  // Today's date has already lapsed, and 2999/01/01 lies ahead but does not parse, so both give
  // type 0. The year 9999 is beyond what a 64-bit count of nanoseconds since 1970 can hold (about
  // 2262), so a comparison made in that unit would overflow.
  const Case cases[] = {{DateFromToday(1), 1}, {DateFromToday(0), 0}, {DateFromToday(-3), 0}, {"2999/01/01", 0},
                        {"9999-12-31", 1}};
  for (const auto& c : cases) {
    CloudSays(200, FakeCloud::Envelope(R"({"usedSize":12.5,"totalSize":1024,"dueTime":")" + c.due + R"("})"));
    QuellinService svc = Service();
    auto d = svc.GetQuellinInfo(Scope{}, "");
    ASSERT_TRUE(d.ok());
    const Json r = d->Info.ToJson();
    EXPECT_EQ(r["type"], c.type) << c.due;
    // Once lapsed, the date and sizes the cloud did send are withheld as well.
    EXPECT_EQ(r["dueTime"], c.type ? c.due : "") << c.due;
    EXPECT_EQ(r["cloudUseSized"], c.type ? 12.5 : 0.0) << c.due;
    EXPECT_EQ(r["cloudTotalSized"], c.type ? 1024.0 : 0.0) << c.due;
  }
}

TEST_F(GetQuellinInfoTest, UnreachableCloudAndEmptyImagePathGiveZerosInKeyOrder) {
  // The port is meant to have no listener, so the request fails at the connection; the summary
  // must still be ok.
  const cloud::CloudApi unreachable({.QuellinUrl = "http://127.0.0.1:" + std::to_string(support::FreePort())});
  QuellinService svc;
  svc.Cloud = &unreachable;
  auto d = svc.GetQuellinInfo(Scope{}, "");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->Info.ToJson().dump(),
            R"({"type":0,"dueTime":"","cloudUseSized":0,"cloudTotalSized":0,"localUseSized":0,"localTotalSized":0,"cameraInfo":[]})");
}

TEST_F(GetQuellinInfoTest, LocalSizesOfTheImageFolderVolume) {
  support::TempDir dir;
  QuellinService svc = Service();
  svc.ImagePath = dir.path();
  const Json r = svc.GetQuellinInfo(Scope{}, "")->Info.ToJson();
  // Only the total must be above zero; the used size may be anything up to it.
  EXPECT_GT(r["localTotalSized"].get<double>(), 0);
  EXPECT_LE(r["localUseSized"].get<double>(), r["localTotalSized"].get<double>());

  // A folder that does not exist gives zeros, not an error.
  svc.ImagePath = dir / "missing";
  const Json missing = svc.GetQuellinInfo(Scope{}, "")->Info.ToJson();
  EXPECT_EQ(missing["localTotalSized"], 0);
  EXPECT_EQ(missing["localUseSized"], 0);
}

}  // namespace
}  // namespace service::status_report
