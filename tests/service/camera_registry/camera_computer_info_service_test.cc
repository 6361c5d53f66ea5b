/*
 * Tests registering, listing and deleting a shop's cameras and the computers they are bound to,
 * against a store supplied by the fixture. A DTO is read from JSON, checked rule by rule, then
 * saved as a computer, its cameras and one binding for each pair. The tests look at both the text
 * returned and the rows left in the three tables, since a refusal must leave them unchanged. A
 * Scope carries the store, tenant and shop, and the shop limits what an operation can see.
 */
#include "service/camera_registry/camera_computer_info_service.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/store_fixture.h"

namespace service::camera_registry {
namespace {

using Svc = CameraComputerInfoService;

// A computer "PC-1" with two cameras that break no rule.
CameraComputerInfoDTO Valid() {
  // The starting point of the save tests: each changes one thing in a fresh copy, so a refusal can
  // be put down to that change. ComputerUUID stays empty, which makes a save register a new
  // computer.
  CameraComputerInfoDTO d;
  d.ComputerSN = "PC-1";
  d.ComputerName = "front desk";
  for (const char* sn : {"CAM-A", "CAM-B"}) {
    CameraInfoDTO c;
    c.CameraIP = "192.168.1.10";
    c.CameraSN = sn;
    c.CameraPort = "554";
    c.LoginName = "admin";
    c.Password = "secret";
    c.CameraName = std::string("cam ") + sn;
    c.State = 1;
    d.CameraInfoDTOList.push_back(c);
  }
  return d;
}

// The registration body is read by its one table: keys in any case, unknown
// ones skipped, a wrong type refused with its text while the rest is still read.
TEST(RegistryBodyTest, DecodesEveryKeyOfTheTableAndRefusesAWrongType) {
  CameraComputerInfoDTO d;
  ASSERT_TRUE(dto::DecodeJson(R"({"COMPUTERUUID":"u","computerSN":"PC","ComputerName":"front","x":{},
      "cameraInfoDTOList":[{"cameraUUID":"c1","CameraIP":"10.0.0.1","cameraSn":"SN","cameraPort":"554",
      "loginName":"admin","password":"p","cameraName":"door","lastTime":"t","state":2}]})",
                              &d)
                  .ok());
  // Written back by the same table: every key was read into its member.
  EXPECT_EQ(dto::JsonOf(d).dump(),
            R"({"cameraInfoDTOList":[{"cameraUUID":"c1","cameraIP":"10.0.0.1","cameraSN":"SN","cameraPort":"554",)"
            R"("loginName":"admin","password":"p","cameraName":"door","lastTime":"t","state":2}],)"
            R"("computerUUID":"u","computerSN":"PC","computerName":"front"})");

  // An error does not stop the decoding: cameraSN after the bad state and computerSN after the
  // list are still filled. Filled members therefore do not prove success; only the status does.
  CameraComputerInfoDTO wrong;
  auto s = dto::DecodeJson(R"({"cameraInfoDTOList":[{"state":"1","cameraSN":"SN"}],"computerSN":"PC"})", &wrong);
  EXPECT_EQ(s.message(), "json: cannot unmarshal string into Go struct field CameraInfoDTO.state of type int32");
  EXPECT_EQ(wrong.ComputerSN, "PC");
  ASSERT_EQ(wrong.CameraInfoDTOList.size(), 1u);
  EXPECT_EQ(wrong.CameraInfoDTOList[0].CameraSN, "SN");
}

class RegistryServiceTest : public models::testing::StoreTest {
 protected:
  // The tenant is always "7", so two scopes made here differ only by shop.
  Scope Shop(const std::string& shop = "S1") { return Scope{store_.get(), "7", shop}; }
  // The table name is joined into the SQL as text, so pass only literal names.
  int64_t Rows(const std::string& table) { return Count("SELECT count(*) AS n FROM " + table); }
  // Saves `d` in `scope`, expecting success; returns the computer's uid.
  std::string SaveOk(const Scope& scope, const CameraComputerInfoDTO& d) {
    auto saved = Svc::SaveCameraComputerInfo(scope, d);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. After a failure the helper goes on and may return an empty
    // uid.
    EXPECT_TRUE(saved.ok()) << saved.error().Message;
    if (saved.ok()) {
      EXPECT_EQ(*saved, "保存摄像头信息成功");
    }
    std::string uid;
    // The save answers with a text only, so the uid is read from the table. The shop is part of
    // the search because two shops may register the same computer number. The number is used as
    // given, so it should have no spaces around it.
    EXPECT_TRUE(store_
                    ->Query("SELECT uid FROM computer_info WHERE computer_sn = ? AND shop_code = ?",
                            {d.ComputerSN, scope.ShopCode},
                            [&](const pkg::db::Row& r) {
                              uid = r.Text("uid");
                              return tavlib::common::utils::Status::OK();
                            })
                    .ok());
    return uid;
  }
};

// Each rule a registration can break is refused with its own text, before any row is written.
TEST_F(RegistryServiceTest, SaveRefusesEachBrokenRuleWithItsTextAndWritesNothing) {
  // Some cases break the second camera instead of the first, which shows that the check does not
  // stop at the head of the list.
  const struct {
    const char* name;
    std::function<void(CameraComputerInfoDTO&)> breaks;
    const char* message;
  } cases[] = {
      {"no computer name", [](auto& d) { d.ComputerName.clear(); }, "电脑名称不能为空"},
      {"no computer sn", [](auto& d) { d.ComputerSN.clear(); }, "电脑序列号不能为空"},
      {"no cameras", [](auto& d) { d.CameraInfoDTOList.clear(); }, "请先测试连接摄像头成功后再进行保存操作"},
      {"no ip", [](auto& d) { d.CameraInfoDTOList[1].CameraIP.clear(); }, "摄像头IP为空或者不正确"},
      {"bad ip", [](auto& d) { d.CameraInfoDTOList[0].CameraIP = "192.168.1.300"; }, "摄像头IP为空或者不正确"},
      {"no camera sn", [](auto& d) { d.CameraInfoDTOList[0].CameraSN.clear(); }, "摄像头序列号不能为空"},
      {"no login", [](auto& d) { d.CameraInfoDTOList[0].LoginName.clear(); }, "登录名称不能为空"},
      {"no camera name", [](auto& d) { d.CameraInfoDTOList[0].CameraName.clear(); }, "摄像头名称不能为空"},
      {"no password", [](auto& d) { d.CameraInfoDTOList[0].Password.clear(); }, "密码不能为空"},
      {"no port", [](auto& d) { d.CameraInfoDTOList[0].CameraPort.clear(); }, "摄像头端口不能为空"},
      {"state 0", [](auto& d) { d.CameraInfoDTOList[1].State = 0; }, "摄像头启用状态不能为空"},
      // Only the first broken rule is named.
      {"name and sn", [](auto& d) { d.ComputerName.clear(), d.ComputerSN.clear(); }, "电脑名称不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraComputerInfoDTO d = Valid();
    c.breaks(d);
    auto saved = Svc::SaveCameraComputerInfo(Shop(), d);
    ASSERT_FALSE(saved.ok());
    // kInvalid marks a refusal caused by the input, unlike the kFailed of a store that cannot be
    // used.
    EXPECT_EQ(saved.error().Kind, ErrorKind::kInvalid);
    EXPECT_EQ(saved.error().Message, c.message);
  }
  // Counting once after the loop covers all the cases, as a row written by any of them would still
  // be there.
  EXPECT_EQ(Rows("computer_info"), 0);
  EXPECT_EQ(Rows("camera_info"), 0);
  EXPECT_EQ(Rows("camera_computer_merge"), 0);
}

TEST_F(RegistryServiceTest, SaveStoresComputerCamerasAndBindingsTrimmedAndUpdatesByCameraNumber) {
  CameraComputerInfoDTO d = Valid();
  // The spaces around the number and the login name must be gone in the stored row, which the
  // count below looks up by exact values.
  d.CameraInfoDTOList[0].CameraSN = "  CAM-A ";
  d.CameraInfoDTOList[0].LoginName = " admin  ";
  const std::string computer = SaveOk(Shop(), d);
  ASSERT_FALSE(computer.empty());
  EXPECT_EQ(Rows("camera_info"), 2);
  EXPECT_EQ(Rows("camera_computer_merge"), 2);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_info WHERE camera_sn = 'CAM-A' AND login_name = 'admin'"), 1);

  // The same computer saved again under its uid: cameras are found by number and updated, not added.
  d.ComputerUUID = computer;
  // The DTO still holds the padded "  CAM-A ", so the number has to be trimmed before the lookup
  // as well; otherwise this save would add a third camera.
  d.CameraInfoDTOList[0].CameraName = "renamed";
  // Getting the same uid back shows that the computer was kept. Without ComputerUUID this save
  // would be refused as a second computer with the same number.
  EXPECT_EQ(SaveOk(Shop(), d), computer);
  EXPECT_EQ(Rows("computer_info"), 1);
  EXPECT_EQ(Rows("camera_info"), 2);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM camera_info WHERE camera_name = 'renamed'"), 1);
}

// Refusals found on the store undo the whole save.
TEST_F(RegistryServiceTest, SaveRefusalsFoundInTheStoreLeaveItAsItWas) {
  // Leaves one computer, two cameras and two bindings, the counts each refused save must come back
  // to.
  const std::string computer = SaveOk(Shop(), Valid());
  const struct {
    const char* name;
    Scope scope;
    std::function<void(CameraComputerInfoDTO&)> change;
    const char* message;
  } cases[] = {
      {"second computer of one number", Shop(), [](auto&) {}, "不能重复绑定电脑信息"},
      {"uid of another shop's computer", Shop("S2"), [&](auto& d) { d.ComputerUUID = computer; },
       "电脑UUID不属于当前店铺"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraComputerInfoDTO d = Valid();
    // A number the store does not know yet: if the camera were inserted and not rolled back, the
    // count would rise to 3. With the known numbers a leftover update would not show in the
    // counts.
    d.CameraInfoDTOList[0].CameraSN = "CAM-NEW";
    // The first case changes nothing, so it lacks a uid and repeats the number PC-1. The second
    // sends the uid of a computer in S1 from shop S2.
    c.change(d);
    auto saved = Svc::SaveCameraComputerInfo(c.scope, d);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().Message, c.message);
    EXPECT_EQ(Rows("computer_info"), 1);
    EXPECT_EQ(Rows("camera_info"), 2);
    EXPECT_EQ(Rows("camera_computer_merge"), 2);
  }
}

TEST_F(RegistryServiceTest, AClosedStoreFailsEachOperationWithItsOwnText) {
  ASSERT_TRUE(store_->Close().ok());
  // The input passes every rule, so the failure can only come from the store. Save and delete
  // already fail on opening their transaction.
  auto saved = Svc::SaveCameraComputerInfo(Shop(), Valid());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().Kind, ErrorKind::kFailed);
  EXPECT_EQ(saved.error().Message, "保存摄像头电脑设备信息开启事务失败");
  // The uids name nothing, but they are not empty, so the argument checks let them through to the
  // store.
  auto deleted = Svc::DeleteCameraInfo(Shop(), "cam", "pc");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().Message, "删除摄像头信息开启事务失败");
  auto listed = Svc::GetCameraInfo(Shop(), "PC-1");
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().Message, "获取摄像头信息失败");
}

TEST_F(RegistryServiceTest, ListingPutsTheComputersBindingsFirstThenTheShopsOtherCamerasAsEnabled) {
  CameraComputerInfoDTO d = Valid();
  // The state belongs to the binding, not to the camera: CAM-B is 2 when listed for PC-1 and 1
  // when listed for PC-2, which is not bound to it.
  d.CameraInfoDTOList[1].State = 2;
  SaveOk(Shop(), d);
  CameraComputerInfoDTO other = Valid();
  other.ComputerSN = "PC-2";
  // The camera is copied before the list is replaced, so assigning from the list's own element is
  // well defined.
  other.CameraInfoDTOList = {other.CameraInfoDTOList[0]};
  other.CameraInfoDTOList[0].CameraSN = "CAM-C";
  other.CameraInfoDTOList[0].State = 2;
  SaveOk(Shop(), other);
  // The same computer and camera numbers are accepted again here, because they only have to be
  // unique within a shop.
  SaveOk(Shop("S2"), other);  // another shop's cameras never show

  // A computer number that is not registered is no error: it has no bindings, so all the shop's
  // cameras are listed with state 1.
  const struct {
    const char* computer_sn;
    std::vector<std::pair<std::string, int>> expected;  // serial number, state
  } cases[] = {
      {"PC-1", {{"CAM-A", 1}, {"CAM-B", 2}, {"CAM-C", 1}}},
      {"PC-2", {{"CAM-C", 2}, {"CAM-A", 1}, {"CAM-B", 1}}},
      {"PC-unknown", {{"CAM-A", 1}, {"CAM-B", 1}, {"CAM-C", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.computer_sn);
    auto listed = Svc::GetCameraInfo(Shop(), c.computer_sn);
    ASSERT_TRUE(listed.ok()) << listed.error().Message;
    std::vector<std::pair<std::string, int>> got;
    for (const auto& vo : *listed) got.emplace_back(vo.CameraSN, vo.State);
    // The bound cameras come in store order; compare the unbound tail as a set.
    ASSERT_EQ(got.size(), c.expected.size());
    EXPECT_EQ(got.front(), c.expected.front());
    // This form of is_permutation reads as many expected items as got holds, so the sizes must
    // have been found equal first.
    EXPECT_TRUE(std::is_permutation(got.begin(), got.end(), c.expected.begin()));
  }
  // An empty number is refused, unlike an unknown one.
  auto none = Svc::GetCameraInfo(Shop(), "");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Message, "电脑序列号不能为空");
}

TEST_F(RegistryServiceTest, DeleteRemovesTheBindingAndTheComputerWithItsLast) {
  const std::string computer = SaveOk(Shop(), Valid());
  // Camera uids are made by the save and not returned by it, so the listing supplies them for the
  // deletes.
  auto listed = Svc::GetCameraInfo(Shop(), "PC-1");
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);

  // The cases share one store and must run in this order: the bindings go 2, 2, 1, 0, and "the
  // last" is only the last because the case before it removed the other.
  const struct {
    const char* name;
    std::string camera, computer;
    const char* outcome;  // the success text or the failure's
    int64_t bindings_left, computers_left;
  } cases[] = {
      {"no camera", "", computer, "摄像头UUID不能为空", 2, 1},
      {"no computer", (*listed)[0].CameraUUID, "", "电脑UUID不能为空", 2, 1},
      {"one of two", (*listed)[0].CameraUUID, computer, "删除摄像头信息成功", 1, 1},
      {"the last", (*listed)[1].CameraUUID, computer, "删除摄像头信息成功", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto deleted = Svc::DeleteCameraInfo(Shop(), c.camera, c.computer);
    // Success and failure texts differ, so comparing the text alone also shows which of the two
    // happened.
    EXPECT_EQ(deleted.ok() ? *deleted : deleted.error().Message, c.outcome);
    EXPECT_EQ(Rows("camera_computer_merge"), c.bindings_left);
    // The computer outlives its first lost binding and goes together with the second.
    EXPECT_EQ(Rows("computer_info"), c.computers_left);
  }
  EXPECT_EQ(Rows("camera_info"), 2);  // cameras stay registered
}

}  // namespace
}  // namespace service::camera_registry
