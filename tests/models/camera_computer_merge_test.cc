/*
 * Runs camera-to-computer bindings through a store supplied by the fixture and checks what comes
 * back. A test takes a query object from Scope, which carries the tenant and shop that reads and
 * deletes are limited to, and hands it records built by Binding, which carry a tenant and shop of
 * their own. Camera and computer rows have to be saved before the join can list a binding. Raw row
 * counts then confirm what the table really holds, beside what the methods report.
 */
#include "models/camera_computer_merge.h"

#include <gtest/gtest.h>

#include "models/camera_info.h"
#include "models/computer_info.h"
#include "store_fixture.h"

namespace models {
namespace {

class CameraComputerMergeTest : public testing::StoreTest {
 protected:
  CameraComputerMerge Scope(const std::string& tenant, const std::string& shop) {
    CameraComputerMerge q;
    q.Db = store_.get();
    q.TenantID = tenant;
    q.ShopCode = shop;
    return q;
  }
  // The UID stays unset here: AddCameraComputerMerge writes it into its argument, so callers need
  // a record they can modify.
  static CameraComputerMerge Binding(const std::string& camera, const std::string& computer,
                                     const std::string& tenant, const std::string& shop, int32_t state) {
    CameraComputerMerge m;
    m.CameraUUID = camera;
    m.ComputerUUID = computer;
    m.TenantID = tenant;
    m.ShopCode = shop;
    m.State = state;
    return m;
  }
  // gtest's ASSERT macros need a void function, and a failure inside leaves this helper, not the
  // test that called it.
  void SaveCamera(const std::string& uid, const std::string& sn) {
    CameraInfo c;
    c.UID = uid;
    c.TenantID = "7";
    c.ShopCode = "S1";
    c.CameraSN = sn;
    c.CameraIP = "10.0.0.1";
    c.CameraPort = "554";
    c.LoginName = "admin";
    c.Password = "pw";
    c.CameraName = "cam-" + sn;
    ASSERT_TRUE(testing::On<CameraInfo>(store_.get()).SaveCamera(c).ok());
  }
  void SaveComputer(const std::string& uid) {
    ComputerInfo c;
    c.UID = uid;
    c.TenantID = "7";
    c.ShopCode = "S1";
    ASSERT_TRUE(testing::On<ComputerInfo>(store_.get()).SaveComputer(c).ok());
  }
};

TEST_F(CameraComputerMergeTest, AddingTheSameBindingTwiceKeepsOneRowWithTheLastState) {
  auto q = Scope("7", "S1");
  auto first = Binding("cam", "pc", "7", "S1", 1);
  ASSERT_TRUE(q.AddCameraComputerMerge(first).ok());
  EXPECT_EQ(first.UID.size(), 36u);

  auto second = Binding("cam", "pc", "7", "S1", 2);
  ASSERT_TRUE(q.AddCameraComputerMerge(second).ok());
  // The second add takes over the UID of the stored row, so the caller ends up holding the key
  // that is really in the table.
  EXPECT_EQ(second.UID, first.UID);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_computer_merge"), 1);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_computer_merge WHERE state = 2"), 1);

  // The same camera and computer in another shop is a binding of its own.
  auto other = Binding("cam", "pc", "7", "S2", 3);
  // The query object is scoped to S1 but the record says S2; a second row appears because the
  // record's own shop decides where it belongs.
  ASSERT_TRUE(q.AddCameraComputerMerge(other).ok());
  EXPECT_NE(other.UID, first.UID);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_computer_merge"), 2);
}

TEST_F(CameraComputerMergeTest, JoinListsBoundCamerasOfTheComputerWithinScope) {
  SaveCamera("cam1", "SN1");
  SaveCamera("cam2", "SN2");
  SaveComputer("pc1");
  SaveComputer("pc2");
  auto q = Scope("7", "S1");
  CameraInfo foreign;  // another tenant's camera, named by a binding of ours
  foreign.UID = "cam8";
  foreign.TenantID = "8";
  foreign.ShopCode = "S1";
  // Saved directly because the SaveCamera helper fixes the tenant at 7.
  ASSERT_TRUE(testing::On<CameraInfo>(store_.get()).SaveCamera(foreign).ok());
  // The loop copies each element, since those of an initializer list are const and the add writes
  // to its argument. State 5 is given to the one binding expected back, so a state taken from
  // another row would show.
  for (auto m : {Binding("cam1", "pc1", "7", "S1", 5), Binding("cam2", "pc2", "7", "S1", 1),
                 Binding("cam2", "pc1", "8", "S1", 1), Binding("gone", "pc1", "7", "S1", 1),
                 Binding("cam8", "pc1", "7", "S1", 1)})
    ASSERT_TRUE(q.AddCameraComputerMerge(m).ok());

  auto rows = q.GetCameraComputerMerge("pc1");
  ASSERT_TRUE(rows.ok()) << rows.message();
  // Not listed: the other tenant's binding, the one without a camera row, the
  // one naming the other tenant's camera.
  ASSERT_EQ(rows->size(), 1u);
  const CameraInfoVO& vo = (*rows)[0];
  EXPECT_EQ(vo.CameraUUID, "cam1");
  EXPECT_EQ(vo.ComputerUUID, "pc1");
  EXPECT_EQ(vo.CameraSN, "SN1");
  EXPECT_EQ(vo.CameraIP, "10.0.0.1");
  EXPECT_EQ(vo.CameraPort, "554");
  EXPECT_EQ(vo.LoginName, "admin");
  EXPECT_EQ(vo.Password, "pw");
  EXPECT_EQ(vo.CameraName, "cam-SN1");
  EXPECT_EQ(vo.State, 5);

  auto empty = q.GetCameraComputerMerge("pc-unknown");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  std::vector<std::string> keys;
  auto j = vo.ToJson();
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Comparing vectors checks the order as well as the names, so moving a field in ToJson fails
  // here.
  EXPECT_EQ(keys, (std::vector<std::string>{"cameraUUID", "computerUUID", "cameraIP", "cameraPort", "loginName",
                                            "password", "cameraName", "state", "cameraSN"}));
}

TEST_F(CameraComputerMergeTest, CountAndDeleteAreScoped) {
  auto q = Scope("7", "S1");
  for (auto m : {Binding("cam1", "pc1", "7", "S1", 1), Binding("cam2", "pc1", "7", "S1", 1),
                 Binding("cam1", "pc1", "7", "S2", 1)})
    ASSERT_TRUE(q.AddCameraComputerMerge(m).ok());

  auto n = q.GetCameraComputerMergeInfo("pc1");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 2);

  ASSERT_TRUE(q.DeleteCameraComputerMerge("cam1", "pc1").ok());
  // Of the two S1 bindings one is left, while S2 keeps its binding of the same camera and
  // computer.
  EXPECT_EQ(*q.GetCameraComputerMergeInfo("pc1"), 1);
  EXPECT_EQ(*Scope("7", "S2").GetCameraComputerMergeInfo("pc1"), 1);
  EXPECT_TRUE(q.DeleteCameraComputerMerge("cam1", "pc1").ok());  // nothing left to delete
}

}  // namespace
}  // namespace models
