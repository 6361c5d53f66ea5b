/*
 * Checks that UpdateConfigInfo posts the address, port and image folder to the cloud, and what it
 * logs. Each test scripts a reply on the fake cloud, calls Report, then reads the recorded request
 * or the captured log.
 */
#include "service/jobs/update_config_info.h"

#include <gtest/gtest.h>

#include "service/jobs/log_capture.h"
#include "support/fake_cloud.h"

namespace service::jobs {
namespace {

const char kLocalInfoPath[] = "/saas-quellin-service/api/v1/quellin/localInfo";

class UpdateConfigInfoTest : public ::testing::Test {
 protected:
  std::string Log() const { return log_.Text(); }
  // One report of 10.0.0.5:8085 and D:\images for shop 42/`shop_code`.
  void Report(const std::string& shop_code = "SHOP9") {
    const cloud::CloudApi cloud({.QuellinUrl = cloud_.BaseURL() + "/saas-quellin-service",
                          .TenantID = "42",
                          .ShopCode = shop_code});
    UpdateConfigInfo(cloud, {.LocalIp = "10.0.0.5", .Port = "8085"}, "D:\\images");
  }

  support::FakeCloud cloud_;
  testing::LogCapture log_;
};

TEST_F(UpdateConfigInfoTest, PostsAddressPortAndFolderWithTheShopIdentity) {
  // A body that is not JSON; the empty log below shows that a 200 is enough and its body raises no
  // error.
  cloud_.Answer(kLocalInfoPath, {200, {}, "whatever", {}});
  Report();
  auto reqs = cloud_.RequestsTo(kLocalInfoPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  // In a raw string both backslashes count: this is the JSON escape of the single one that Report
  // passes.
  EXPECT_EQ(reqs[0].body, R"({"localIp":"10.0.0.5","localPort":"8085","localImagePath":"D:\\images"})");
  EXPECT_EQ(reqs[0].Header("tenantId"), "42");
  EXPECT_EQ(reqs[0].Header("shopCode"), "SHOP9");
  EXPECT_EQ(Log(), "");
}

TEST_F(UpdateConfigInfoTest, EmptyShopCodeSendsNoShopHeader) {
  cloud_.Answer(kLocalInfoPath, {204, {}, "", {}});
  Report("");
  auto reqs = cloud_.RequestsTo(kLocalInfoPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].HasHeader("shopCode"));
}

TEST_F(UpdateConfigInfoTest, FailedPostLogsItsMessageAtErrorLevel) {
  cloud_.Answer(kLocalInfoPath, {500, {}, R"({"code":400,"data":"店铺不存在","msg":"fail"})", {}});
  Report();
  std::string log = Log();
  // The tab and newline pin this as the whole message field, taken from the reply's data and not
  // its msg.
  EXPECT_NE(log.find("\t店铺不存在\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("localImagePath"), std::string::npos);  // never the body
}

}  // namespace
}  // namespace service::jobs
