// Registration, listing and removal of cameras against the running service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/http_client.h"
#include "support/service_process.h"

namespace {

using nlohmann::ordered_json;
using support::HttpRequest;
using support::Identity;

// A camera that passes every validation rule, so a test changes only what it is about. Name and
// password derive from the serial number: Camera("A") has password "pw-A", which lets a test
// recognise whose data it sees.
ordered_json Camera(const std::string& sn, int state = 1, const std::string& ip = "10.0.0.1") {
  return {{"cameraUUID", ""},      {"cameraIP", ip},           {"cameraSN", sn},   {"cameraPort", "554"},
          {"loginName", "admin"}, {"password", "pw-" + sn},  {"cameraName", "cam-" + sn}, {"state", state}};
}

// A braced list of cameras becomes a JSON array, as the service expects, because its elements are
// objects and not key/value pairs. An empty computer_uuid registers a new computer; passing the id
// of a known one updates it.
ordered_json Registration(const std::string& computer_sn, ordered_json cameras, const std::string& computer_uuid = "") {
  return {{"cameraInfoDTOList", std::move(cameras)},
          {"computerUUID", computer_uuid},
          {"computerSN", computer_sn},
          {"computerName", "pc-" + computer_sn}};
}

// Each test starts a service with an empty database, which the absolute row counts rely on.
// Requests go over HTTP, while Sql reads the same database file directly, so a test can check what
// was stored and not just what was answered.
class CameraRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc.started) << svc.proc.Stderr(); }

  support::HttpResponse Save(const ordered_json& body, const support::Headers& id = Identity()) {
    return HttpRequest(svc.port, "POST", "/api/v1/quellin/saveCameraInfo", body.dump(), id);
  }
  // The serial number goes into the URL unescaped, so tests must keep to characters that need no
  // encoding.
  support::HttpResponse List(const std::string& sn, const support::Headers& id = Identity()) {
    return HttpRequest(svc.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=" + sn, "", id);
  }
  // Camera first, then computer. Both are ids the service assigned, not serial numbers; swapping
  // them compiles without complaint.
  support::HttpResponse Remove(const std::string& camera, const std::string& computer,
                               const support::Headers& id = Identity()) {
    return HttpRequest(svc.port, "DELETE",
                       "/api/v1/quellin/deleteCameraInfo?cameraUUID=" + camera + "&computerUUID=" + computer, "", id);
  }
  // Returns one value as text, hence comparisons with "0" or "2", and an empty string when no row
  // matches.
  std::string Sql(const std::string& q) { return support::SqlValue(svc.proc.DbPath(), q); }
  // Looks across all tenants and shops. Once two shops have registered the same serial number the
  // result may be either one's, so fetch an id before the second registration.
  std::string ComputerId(const std::string& sn) {
    return Sql("SELECT uid FROM computer_info WHERE computer_sn='" + sn + "'");
  }

  support::ServiceFixture svc;
};

// Only the HTTP status varies: the code in the body is 500 even when the status is 400.
void ExpectFailure(const support::HttpResponse& r, const std::string& message, int status = 500) {
  EXPECT_EQ(r.status, status) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["code"], 500) << r.body;
  EXPECT_EQ(j["msg"], "fail");
  EXPECT_EQ(j["data"]["resultCode"], "500");
  EXPECT_EQ(j["data"]["resultData"], message);
}

TEST_F(CameraRegistryTest, ValidationMessagesInOrder) {
  struct Case {
    std::function<void(ordered_json&)> change;
    const char* message;
  } cases[] = {
      {[](ordered_json& b) { b["computerName"] = ""; b["computerSN"] = ""; }, "电脑名称不能为空"},
      {[](ordered_json& b) { b["computerSN"] = ""; }, "电脑序列号不能为空"},
      {[](ordered_json& b) { b["cameraInfoDTOList"] = ordered_json::array(); }, "请先测试连接摄像头成功后再进行保存操作"},
      {[](ordered_json& b) { b.erase("cameraInfoDTOList"); }, "请先测试连接摄像头成功后再进行保存操作"},
      {[](ordered_json& b) { b["cameraInfoDTOList"][0]["cameraIP"] = "256.1.1.1"; b["cameraInfoDTOList"][0]["cameraSN"] = ""; },
       "摄像头IP为空或者不正确"},
      {[](ordered_json& b) { b["cameraInfoDTOList"][0]["cameraSN"] = ""; b["cameraInfoDTOList"][0]["loginName"] = ""; },
       "摄像头序列号不能为空"},
      {[](ordered_json& b) { b["cameraInfoDTOList"][0]["loginName"] = ""; b["cameraInfoDTOList"][0]["cameraName"] = ""; },
       "登录名称不能为空"},
      {[](ordered_json& b) { b["cameraInfoDTOList"][0]["cameraName"] = ""; b["cameraInfoDTOList"][0]["password"] = ""; },
       "摄像头名称不能为空"},
      {[](ordered_json& b) { b["cameraInfoDTOList"][0]["password"] = ""; b["cameraInfoDTOList"][0]["cameraPort"] = ""; },
       "密码不能为空"},
      {[](ordered_json& b) { b["cameraInfoDTOList"][0]["cameraPort"] = ""; b["cameraInfoDTOList"][0]["state"] = 0; },
       "摄像头端口不能为空"},
      {[](ordered_json& b) { b["cameraInfoDTOList"][0]["state"] = 0; }, "摄像头启用状态不能为空"},
      // The second camera is checked only after the first passed every rule.
      {[](ordered_json& b) { b["cameraInfoDTOList"][1]["cameraIP"] = "1.2.3"; }, "摄像头IP为空或者不正确"},
  };
  // Each case starts from a fresh valid body, so changes do not add up. Two cameras are needed for
  // the case that spoils the second.
  for (const auto& c : cases) {
    ordered_json body = Registration("PC1", {Camera("A"), Camera("B")});
    c.change(body);
    ExpectFailure(Save(body), c.message);
  }
  // Every refused request must have left both tables empty, including the one whose first camera
  // was valid.
  EXPECT_EQ(Sql("SELECT count(*) FROM computer_info"), "0");
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_info"), "0");
}

TEST_F(CameraRegistryTest, UndecodableBodyAnswers400WithEnvelope) {
  ordered_json string_state = Registration("PC1", {Camera("A")});
  // Well-formed JSON with the wrong type: the number 1 sent as the string "1" is not converted but
  // refused like a syntax error.
  string_state["cameraInfoDTOList"][0]["state"] = "1";
  for (const std::string& body : {std::string(""), std::string("{"), std::string("[1]"), string_state.dump()}) {
    // Sent directly because Save takes a JSON value, which cannot hold an empty or cut-off text.
    auto r = HttpRequest(svc.port, "POST", "/api/v1/quellin/saveCameraInfo", body, Identity());
    ExpectFailure(r, "请检查参数", 400);
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_info"), "0");
}

// One continuous story: each step relies on the rows left by the ones before, so steps cannot be
// reordered or removed singly.
TEST_F(CameraRegistryTest, RegistersListsUpdatesAndRemoves) {
  auto r = Save(Registration("PC1", {Camera(" A ", 1, " 10.0.0.1 "), Camera("B", 2)}));
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["code"], 200);
  EXPECT_EQ(j["msg"], "ok");
  EXPECT_EQ(j["data"]["resultCode"], "200");
  EXPECT_EQ(j["data"]["resultData"], "保存摄像头信息成功");
  EXPECT_EQ(Sql("SELECT camera_ip || '|' || camera_sn FROM camera_info WHERE camera_sn='A'"), "10.0.0.1|A");
  std::string pc1 = ComputerId("PC1");
  // The length of a UUID in text form: 32 hex digits and 4 hyphens.
  ASSERT_EQ(pc1.size(), 36u);
  std::string cam_a = Sql("SELECT uid FROM camera_info WHERE camera_sn='A'");
  // Kept, like cam_a, to prove later that registering the camera again updates its row and does
  // not replace it.
  std::string created = Sql("SELECT create_time FROM camera_info WHERE camera_sn='A'");
  EXPECT_FALSE(created.empty());

  // Same serial number again without the computer id.
  ExpectFailure(Save(Registration("PC1", {Camera("A")})), "不能重复绑定电脑信息");

  // Listing: bound cameras first with their states, then the others with state 1.
  ASSERT_EQ(Save(Registration("PC2", {Camera("C", 3)})).status, 200);
  // The listing covers the whole shop, not just PC1. A and B are bound to PC1; C is bound to PC2
  // with state 3, yet from PC1's view it has no computer and state 1.
  auto list = List("PC1").Json()["data"]["resultData"];
  ASSERT_EQ(list.size(), 3u) << list.dump();
  // The order of the fields is part of the contract, so the keys are gathered as they come and
  // compared as a list.
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"cameraUUID", "computerUUID", "cameraIP", "cameraPort", "loginName",
                                            "password", "cameraName", "state", "cameraSN"}));
  EXPECT_EQ(list[0]["cameraSN"], "A");
  EXPECT_EQ(list[0]["computerUUID"], pc1);
  EXPECT_EQ(list[0]["state"], 1);
  EXPECT_EQ(list[1]["cameraSN"], "B");
  EXPECT_EQ(list[1]["state"], 2);
  EXPECT_EQ(list[2]["cameraSN"], "C");
  EXPECT_EQ(list[2]["computerUUID"], "");
  EXPECT_EQ(list[2]["state"], 1);

  // Unknown computer: every camera unbound.
  auto none = List("NOPE").Json()["data"]["resultData"];
  ASSERT_EQ(none.size(), 3u);
  for (const auto& c : none) EXPECT_EQ(c["state"], 1);
  ExpectFailure(List(""), "电脑序列号不能为空");

  // Update by computer id, camera A re-registered: same id and create time,
  // other columns replaced, last_time cleared; binding state updated.
  support::SqlRows(svc.proc.DbPath(), "UPDATE camera_info SET last_time='2020-01-01 00:00:00+00:00'");
  // Differs from the first registration in address, state and password, one change for each value
  // checked below.
  ordered_json again = Camera("A", 5, "10.0.0.9");
  again["password"] = "new";
  // Passing pc1 is what makes this an update; the same request without it was refused above as a
  // duplicate.
  r = Save(Registration("PC1", {again}, pc1));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Sql("SELECT uid FROM camera_info WHERE camera_sn='A'"), cam_a);
  EXPECT_EQ(Sql("SELECT create_time FROM camera_info WHERE camera_sn='A'"), created);
  EXPECT_EQ(Sql("SELECT camera_ip || password FROM camera_info WHERE camera_sn='A'"), "10.0.0.9new");
  // ifnull turns a NULL into the text 'NULL', so a cleared column can be told from an empty
  // string.
  EXPECT_EQ(Sql("SELECT ifnull(last_time, 'NULL') FROM camera_info WHERE camera_sn='A'"), "NULL");
  // Still one binding: its state went from 1 to 5 in place, and no second row was added.
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_computer_merge WHERE camera_uuid='" + cam_a + "'"), "1");
  EXPECT_EQ(Sql("SELECT state FROM camera_computer_merge WHERE camera_uuid='" + cam_a + "'"), "5");
  EXPECT_EQ(Sql("SELECT count(*) FROM computer_info"), "2");

  // Removal: one of two bindings keeps the computer; the last removes it.
  std::string cam_b = Sql("SELECT uid FROM camera_info WHERE camera_sn='B'");
  // With both ids empty the camera's is reported, which fixes the order of the two checks.
  ExpectFailure(Remove("", ""), "摄像头UUID不能为空");
  ExpectFailure(Remove(cam_a, ""), "电脑UUID不能为空");
  r = Remove(cam_a, pc1);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["data"]["resultData"], "删除摄像头信息成功");
  EXPECT_EQ(ComputerId("PC1"), pc1);
  ASSERT_EQ(Remove(cam_b, pc1).status, 200);
  EXPECT_EQ(ComputerId("PC1"), "");
  // Removing a camera deletes its binding, and the computer with the last one, but the camera
  // records stay: A, B and C are all still there.
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_info"), "3");
}

TEST_F(CameraRegistryTest, PartlyFailedRequestLeavesNothing) {
  ASSERT_EQ(Save(Registration("PC1", {Camera("A")})).status, 200);
  std::string cam_a = Sql("SELECT uid FROM camera_info WHERE camera_sn='A'");
  // The third camera names the id of camera A under a new serial number: its insert fails.
  ordered_json third = Camera("D");
  third["cameraUUID"] = cam_a;
  // B and C are valid and come before the failing entry, so they would be stored if the request
  // were not one transaction. The counts below must still show only camera A and its binding.
  ExpectFailure(Save(Registration("PC9", {Camera("B"), Camera("C"), third})), "保存摄像头信息失败");
  EXPECT_EQ(ComputerId("PC9"), "");
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_info"), "1");
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_computer_merge"), "1");
}

TEST_F(CameraRegistryTest, EveryOperationIsScopedToTenantAndShop) {
  ASSERT_EQ(Save(Registration("PC1", {Camera("A")})).status, 200);
  std::string pc1 = ComputerId("PC1");
  std::string cam_a = Sql("SELECT uid FROM camera_info WHERE camera_sn='A'");
  // Same serial numbers, different shop: the listing, registration and removal below must each
  // look at the caller's identity and not only at the ids and serial numbers sent.
  auto other = Identity("1", "S2");
  // Another shop sees no camera, may register the same serial numbers, and cannot remove ours.
  EXPECT_EQ(List("PC1", other).Json()["data"]["resultData"], ordered_json::array());
  ASSERT_EQ(Save(Registration("PC1", {Camera("A")}), other).status, 200);
  EXPECT_EQ(Sql("SELECT count(*) FROM computer_info"), "2");
  // A removal that matches nothing in the caller's own shop still answers 200, so the status
  // proves nothing; the queries below show that the rows survived.
  ASSERT_EQ(Remove(cam_a, pc1, Identity("2", "S1")).status, 200);
  EXPECT_EQ(ComputerId("PC1").empty(), false);
  EXPECT_EQ(Sql("SELECT count(*) FROM computer_info WHERE uid='" + pc1 + "'"), "1");
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_computer_merge WHERE computer_uuid='" + pc1 + "'"), "1");
  EXPECT_EQ(List("PC1").Json()["data"]["resultData"].size(), 1u);
}

TEST_F(CameraRegistryTest, IdsOfAnotherShopChangeNothingOfIt) {
  ASSERT_EQ(Save(Registration("PC1", {Camera("A")}), Identity("1", "S0001")).status, 200);
  const std::string pc1 = ComputerId("PC1");
  const std::string cam_a = Sql("SELECT uid FROM camera_info WHERE camera_sn='A'");
  // Snapshot of everything tenant 1 owns across the three tables, passwords and binding states
  // included. The leading tag tells the tables apart, and the sort by tag and uid makes two
  // snapshots comparable with ==.
  auto rows_of_shop_1 = [&] {
    return support::SqlRows(svc.proc.DbPath(),
                            "SELECT 'pc', uid, tenant_id, shop_code, computer_sn, computer_name FROM computer_info "
                            "WHERE tenant_id='1' UNION ALL SELECT 'cam', uid, tenant_id, shop_code, camera_sn, password "
                            "FROM camera_info WHERE tenant_id='1' UNION ALL SELECT 'bind', uid, tenant_id, shop_code, "
                            "computer_uuid || camera_uuid, state FROM camera_computer_merge WHERE tenant_id='1' "
                            "ORDER BY 1, 2");
  };
  const auto before = rows_of_shop_1();
  const auto other = Identity("2", "S0002");

  // Shop 1's computer id, sent by another tenant: refused, nothing written.
  ExpectFailure(Save(Registration("PC7", {Camera("X")}, pc1), other), "电脑UUID不属于当前店铺");
  // Shop 1's camera id under a new serial number: refused as well.
  ordered_json named = Camera("X");
  // The serial number "X" is new to this shop, so the camera would have to be inserted under an id
  // that is already taken.
  named["cameraUUID"] = cam_a;
  ExpectFailure(Save(Registration("PC7", {named}), other), "保存摄像头信息失败");
  EXPECT_EQ(rows_of_shop_1(), before);
  // The second request named a new computer; its row must have gone along with the failed camera.
  EXPECT_EQ(Sql("SELECT count(*) FROM computer_info WHERE tenant_id='2'"), "0");
  auto list = List("PC1", Identity("1", "S0001")).Json()["data"]["resultData"];
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["computerUUID"], pc1);

  // A camera of its own re-registered under shop 1's camera id is bound to
  // that id, but shop 1's camera never shows through the binding.
  ASSERT_EQ(Save(Registration("PC8", {Camera("Y")}), other).status, 200);
  // The binding can only be redirected for a computer that exists, so its id is needed to make the
  // next save an update.
  const std::string pc8 = ComputerId("PC8");
  ordered_json y = Camera("Y");
  y["cameraUUID"] = cam_a;
  // Accepted, unlike the attempt with "X" above, because this shop already has a camera with
  // serial number "Y" to update.
  ASSERT_EQ(Save(Registration("PC8", {y}, pc8), other).status, 200);
  auto seen = List("PC8", other).Json()["data"]["resultData"];
  // Checks only what must not appear, neither shop 1's camera id nor its password "pw-A"; how many
  // cameras are listed is left open.
  for (const auto& c : seen) {
    EXPECT_NE(c["cameraUUID"], cam_a) << seen.dump();
    EXPECT_NE(c["password"], "pw-A") << seen.dump();
  }
  EXPECT_EQ(rows_of_shop_1(), before);
}

TEST_F(CameraRegistryTest, ConcurrentRegistrationsAllSucceed) {
  constexpr int kClients = 20;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes to its own element without a lock and the
  // storage never moves. The values are read only after every thread has been joined.
  std::vector<int> statuses(kClients);
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run;
    // everything else is shared by reference.
    threads.emplace_back([&, i] {
      auto body = Registration("PC" + std::to_string(i), {Camera("S" + std::to_string(i) + "a"),
                                                          Camera("S" + std::to_string(i) + "b")});
      statuses[i] = Save(body).status;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(statuses[i], 200) << i;
  // With 20 clients of two cameras each: 20 computers, 40 cameras and 40 bindings. A registration
  // lost to a locked database would show here even if it had answered 200.
  EXPECT_EQ(Sql("SELECT count(*) FROM computer_info"), std::to_string(kClients));
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_info"), std::to_string(2 * kClients));
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_computer_merge"), std::to_string(2 * kClients));
}

// One registration of 20,000 cameras, a serial number given twice among them,
// then the same list again for the registered computer: every camera and
// binding is stored once and updated in place. (Before, each camera scanned
// the growing tables inside the write transaction: about 89 s, far past the
// write deadline.)
TEST_F(CameraRegistryTest, TwentyThousandCamerasInOneRegistration) {
  constexpr int kCameras = 20000;
  ordered_json cameras = ordered_json::array();
  for (int i = 0; i < kCameras; ++i) cameras.push_back(Camera("sn-" + std::to_string(i)));
  cameras.push_back(Camera("sn-7", 2));  // the same camera again: the later entry wins
  auto t0 = std::chrono::steady_clock::now();
  auto first = Save(Registration("big", cameras));
  auto t1 = std::chrono::steady_clock::now();
  ASSERT_EQ(first.status, 200) << first.body;
  // The time is printed for information only; the test passes or fails on the answer and the
  // stored rows.
  std::printf("registration of %d cameras: %.0f ms\n", kCameras,
              std::chrono::duration<double, std::milli>(t1 - t0).count());
  // 20,001 entries were sent, but sn-7 came twice, so 20,000 rows are expected.
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_info"), std::to_string(kCameras));
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_computer_merge"), std::to_string(kCameras));
  // The first sn-7 entry has the default state 1 and the last one 2, so "2" shows which of them
  // was kept.
  EXPECT_EQ(Sql("SELECT m.state FROM camera_computer_merge m JOIN camera_info c ON c.uid = m.camera_uuid "
                "WHERE c.camera_sn = 'sn-7'"),
            "2");

  std::string computer = ComputerId("big");
  // With the computer's id this takes the update path for every camera, the repeated sn-7
  // included.
  auto again = Save(Registration("big", cameras, computer));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_info"), std::to_string(kCameras));
  EXPECT_EQ(Sql("SELECT count(*) FROM camera_computer_merge"), std::to_string(kCameras));
  // Counting distinct cameras for this computer rules out a matching total made of duplicates or
  // of bindings to some other computer.
  EXPECT_EQ(Sql("SELECT count(DISTINCT camera_uuid) FROM camera_computer_merge WHERE computer_uuid = '" + computer +
                "'"),
            std::to_string(kCameras));
}

TEST_F(CameraRegistryTest, IdentityHeadersAreRequired) {
  ExpectFailure(HttpRequest(svc.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=x", "", {{"shopCode", "S1"}}),
                "租户号为空");
  ExpectFailure(HttpRequest(svc.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=x", "", {{"TENANTID", "1"}}),
                "店铺编号为空");
  // Header names are matched without regard to case: "shopcode" works as well as the "shopCode"
  // used above.
  auto r = HttpRequest(svc.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=x", "",
                       {{"TENANTID", "1"}, {"shopcode", "S1"}});
  EXPECT_EQ(r.status, 200) << r.body;
  // With no cameras the result is an empty array, not null.
  EXPECT_EQ(r.Json()["data"]["resultData"], ordered_json::array());
}

}  // namespace
