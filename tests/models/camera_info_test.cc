/*
 * Checks how camera rows are saved, read, updated and turned into JSON, using the fixture's store.
 * Camera builds a complete record and Scope builds the query object whose tenant and shop limit
 * the reads. Saving inserts and fails on a UID already present, whereas updating inserts or
 * overwrites, but refuses a UID held by another tenant. A lookup that finds nothing succeeds with
 * a blank record, so callers have to look at the UID to tell a miss from a hit.
 */
#include "models/camera_info.h"

#include <gtest/gtest.h>

#include "models/record_sql.h"
#include "store_fixture.h"
#include "tavlib/common/utils/datetime.h"

namespace models {
namespace {

using tavlib::common::utils::ParseStoredTime;
using tavlib::common::utils::Time;

// EXPECT is used because an ASSERT macro cannot stand in a function that returns a value.
Time At(const char* text) {
  auto t = ParseStoredTime(text);
  EXPECT_TRUE(t.ok()) << text;
  return *t;
}

class CameraInfoTest : public testing::StoreTest {
 protected:
  CameraInfo Scope(const std::string& tenant, const std::string& shop) {
    CameraInfo q;
    q.Db = store_.get();
    q.TenantID = tenant;
    q.ShopCode = shop;
    return q;
  }
  static CameraInfo Camera(const std::string& uid, const std::string& tenant, const std::string& shop,
                           const std::string& sn) {
    CameraInfo c;
    c.UID = uid;
    c.TenantID = tenant;
    c.ShopCode = shop;
    c.CameraSN = sn;
    c.CameraIP = "192.168.1.20";
    c.CameraPort = "8000";
    c.LoginName = "admin";
    c.Password = "pw";
    c.CameraName = "门口";
    // Seven fractional digits and an explicit offset make any loss of precision in the stored time
    // visible. LastTime is left unset to cover the null case.
    c.CreateTime = At("2021-06-01 09:30:15.1234567+08:00");
    return c;
  }
};

TEST_F(CameraInfoTest, ReadsAreScopedToTenantAndShop) {
  auto q = Scope("7", "S1");
  // All three cameras share the serial SN1 and differ in shop or tenant, so only the scope can
  // pick out row "a".
  ASSERT_TRUE(q.SaveCamera(Camera("a", "7", "S1", "SN1")).ok());
  ASSERT_TRUE(q.SaveCamera(Camera("b", "7", "S2", "SN1")).ok());
  ASSERT_TRUE(q.SaveCamera(Camera("c", "8", "S1", "SN1")).ok());

  auto found = q.GetCameraInfo("SN1");
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(found->UID, "a");
  EXPECT_EQ(found->CameraName, "门口");
  EXPECT_EQ(found->CreateTime, At("2021-06-01 09:30:15.1234567+08:00"));
  EXPECT_FALSE(found->LastTime.has_value());

  auto all = q.GetAllCameraInfo();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].UID, "a");

  auto none = Scope("7", "S3").GetCameraInfo("SN1");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->UID, "");
  EXPECT_EQ(none->CameraSN, "");
}

TEST_F(CameraInfoTest, SaveOfAnExistingUidFailsWithTheStoreError) {
  auto q = Scope("7", "S1");
  ASSERT_TRUE(q.SaveCamera(Camera("a", "7", "S1", "SN1")).ok());
  // The serial is changed to SN2, so the clash lies in the repeated UID.
  auto s = q.SaveCamera(Camera("a", "7", "S1", "SN2"));
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("UNIQUE"), std::string::npos) << s.message();
}

TEST_F(CameraInfoTest, UpdateOverwritesEveryColumnOrInsertsWhenMissing) {
  auto q = Scope("7", "S1");
  CameraInfo cam = Camera("a", "7", "S1", "SN1");
  cam.LastTime = At("2021-06-02 08:00:00+08:00");
  ASSERT_TRUE(q.UpdateCamera(cam).ok());  // no row yet: inserted
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_info"), 1);

  // An empty password and a cleared time must reach the row too; an update that skipped blank
  // fields would leave "pw" and the old LastTime behind.
  cam.CameraIP = "192.168.1.21";
  cam.Password = "";
  cam.LastTime.reset();
  ASSERT_TRUE(q.UpdateCamera(cam).ok());
  ASSERT_TRUE(q.UpdateCamera(cam).ok());  // unchanged values: still one row, no failure
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_info"), 1);
  auto got = q.GetCameraInfo("SN1");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->CameraIP, "192.168.1.21");
  EXPECT_EQ(got->Password, "");
  EXPECT_FALSE(got->LastTime.has_value());
  EXPECT_EQ(got->CreateTime, cam.CreateTime);
}

TEST_F(CameraInfoTest, UpdateNeverRewritesAnotherShopsRow) {
  ASSERT_TRUE(Scope("7", "S1").SaveCamera(Camera("a", "7", "S1", "SN1")).ok());
  // Scope and record agree on tenant 8, so the refusal comes from the owner of the stored row. The
  // counts then show that it was neither changed nor joined by a second one.
  auto s = Scope("8", "S1").UpdateCamera(Camera("a", "8", "S1", "SN9"));
  EXPECT_EQ(s.message(), kUIDOfAnotherScope);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_info WHERE uid='a' AND tenant_id='7' AND camera_sn='SN1'"), 1);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_info"), 1);
}

TEST_F(CameraInfoTest, FailuresOnAMissingTableComeBackUnchanged) {
  // Dropping the table forces a real SQLite error, which must stay distinct from the successful
  // blank result of a missing row.
  Exec("DROP TABLE camera_info");
  auto q = Scope("7", "S1");
  auto all = q.GetAllCameraInfo();
  ASSERT_FALSE(all.ok());
  EXPECT_NE(all.message().find("no such table"), std::string::npos) << all.message();
  EXPECT_FALSE(q.GetCameraInfo("SN1").ok());
}

TEST_F(CameraInfoTest, JsonNamesInFieldOrder) {
  CameraInfo cam = Camera("a", "7", "S1", "SN1");
  auto j = cam.ToJson();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "tenantID", "shopCode", "cameraIP", "cameraSN", "cameraPort",
                                            "loginName", "password", "cameraName", "createTime", "lastTime"}));
  // The space of the stored form becomes a "T", while the fraction and the offset are kept. An
  // unset time is written as null and its key stays.
  EXPECT_EQ(j["createTime"], "2021-06-01T09:30:15.1234567+08:00");
  EXPECT_TRUE(j["lastTime"].is_null());
}

}  // namespace
}  // namespace models
