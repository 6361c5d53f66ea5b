/*
 * Keeps a shop's computers, its cameras and the bindings between them. A save checks the request,
 * prepares the camera rows, and lets SaveInfo write everything on the transaction held in Tx; a
 * delete goes the same way through DeleteInfo. Those helpers only report a result: their caller
 * commits on code "200" and rolls back otherwise, so Tx must be filled before they run. As Tx is a
 * member, one object can carry only one save or delete at a time. Listing reads through Db without
 * a transaction.
 */
#include "service/camera_computer_info/camera_computer_info_service.h"

#include <set>
#include <unordered_map>

#include "models/camera_computer_merge.h"
#include "models/camera_info.h"
#include "models/computer_info.h"
#include "models/record_sql.h"
#include "service/transaction_messages.h"
#include "tavlib/common/utils/check_ip.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/common/utils/uuid.h"

namespace service {

namespace utils = tavlib::common::utils;
using utils::JsonFields;
using utils::Status;

namespace {

using Json = nlohmann::ordered_json;

// Raised inside SaveInfo when the random source fails: the request is then
// rolled back and answered as a failure without a message.
struct RandomSourceFailed {};

// Throws instead of returning a status, so it may only be called where RandomSourceFailed is
// caught, which is the try block around SaveInfo.
std::string NewID() {
  auto id = utils::NewUUIDv4();
  if (!id.ok()) throw RandomSourceFailed{};
  return *id;
}

std::string Trimmed(const std::string& s) { return std::string(utils::TrimBlanks(s)); }


}  // namespace

Status CameraComputerInfoDTO::Decode(utils::JsonInput body) {
  // Both tables are built on the first call and reused by later ones. This one has to come first,
  // since the outer table uses it to decode the elements of the camera list.
  static const JsonFields<CameraInfoDTO> camera_fields = [] {
    JsonFields<CameraInfoDTO> f("CameraInfoDTO");
    f.Text("cameraUUID", &CameraInfoDTO::CameraUUID)
        .Text("cameraIP", &CameraInfoDTO::CameraIP)
        .Text("cameraSN", &CameraInfoDTO::CameraSN)
        .Text("cameraPort", &CameraInfoDTO::CameraPort)
        .Text("loginName", &CameraInfoDTO::LoginName)
        .Text("password", &CameraInfoDTO::Password)
        .Text("cameraName", &CameraInfoDTO::CameraName)
        .Text("lastTime", &CameraInfoDTO::LastTime)
        .Int32("state", &CameraInfoDTO::State);
    return f;
  }();
  static const JsonFields<CameraComputerInfoDTO> fields = [] {
    JsonFields<CameraComputerInfoDTO> f("CameraComputerInfoDTO");
    f.Array("cameraInfoDTOList", &CameraComputerInfoDTO::CameraInfoDTOList, camera_fields)
        .Text("computerUUID", &CameraComputerInfoDTO::ComputerUUID)
        .Text("computerSN", &CameraComputerInfoDTO::ComputerSN)
        .Text("computerName", &CameraComputerInfoDTO::ComputerName);
    return f;
  }();
  return fields.Decode(body, this);
}

// Stops at the first broken rule, so the client gets one message at a time, and the computer's
// fields are judged before the cameras.
Status CameraComputerInfoService::checkParamsWithCameraComputerInfoDTO(const CameraComputerInfoDTO& dto) {
  if (dto.ComputerName.empty()) return Status::Error("电脑名称不能为空");
  if (dto.ComputerSN.empty()) return Status::Error("电脑序列号不能为空");
  if (dto.CameraInfoDTOList.empty()) return Status::Error("请先测试连接摄像头成功后再进行保存操作");
  for (const auto& c : dto.CameraInfoDTOList) {
    if (c.CameraIP.empty() || !utils::CheckIP(c.CameraIP)) return Status::Error("摄像头IP为空或者不正确");
    if (c.CameraSN.empty()) return Status::Error("摄像头序列号不能为空");
    if (c.LoginName.empty()) return Status::Error("登录名称不能为空");
    if (c.CameraName.empty()) return Status::Error("摄像头名称不能为空");
    if (c.Password.empty()) return Status::Error("密码不能为空");
    if (c.CameraPort.empty()) return Status::Error("摄像头端口不能为空");
    // 0 is the field's default value, so it counts as not given; other numbers pass.
    if (c.State == 0) return Status::Error("摄像头启用状态不能为空");
  }
  return Status::OK();
}

dto::Data CameraComputerInfoService::SaveCameraComputerInfo(const CameraComputerInfoDTO& dto) {
  if (Status s = checkParamsWithCameraComputerInfoDTO(dto); !s.ok()) return dto::Fail(s.message());
  // What needs no store is done before the write transaction, which then
  // holds only the statements.
  std::vector<models::CameraInfo> planned;
  // One row is planned for each entry and in the same order, as SaveInfo pairs planned[i] with
  // CameraInfoDTOList[i].
  planned.reserve(dto.CameraInfoDTOList.size());
  for (const auto& entry : dto.CameraInfoDTOList) {
    models::CameraInfo camera;
    // May still be empty here; SaveInfo then takes the id of a stored camera or makes a new one.
    camera.UID = entry.CameraUUID;
    camera.TenantID = TenantID;
    camera.ShopCode = ShopCode;
    camera.CameraIP = Trimmed(entry.CameraIP);
    // SaveInfo looks cameras up by this trimmed number, so a request with " A1 " finds the stored
    // "A1".
    camera.CameraSN = Trimmed(entry.CameraSN);
    camera.CameraPort = entry.CameraPort;
    camera.LoginName = Trimmed(entry.LoginName);
    camera.Password = Trimmed(entry.Password);
    camera.CameraName = Trimmed(entry.CameraName);
    planned.push_back(std::move(camera));
  }
  auto tx = Db->Begin();
  if (!tx.ok()) return dto::Fail(kSaveComputerBeginFailed);
  // SaveInfo takes the address of the transaction inside Tx, so it has to be moved there before
  // the call.
  Tx.emplace(std::move(*tx));

  dto::Data result;
  try {
    result = SaveInfo(dto, planned);
  } catch (const RandomSourceFailed&) {
    (void)Tx->Rollback();
    return dto::Data{"", nullptr};
  }
  // Commit only when each statement went through; another code means that the rows written so far
  // have to be undone.
  if (result.ResultCode == "200") {
    if (!Tx->Commit().ok()) return dto::Fail(kSaveCameraCommitFailed);
    return dto::Ok("保存摄像头信息成功");
  }
  if (!Tx->Rollback().ok()) return dto::Fail(kSaveCameraRollbackFailed);
  // The code is set to "500", while the text that SaveInfo chose is kept for the client.
  return dto::Data{"500", result.ResultData};
}

// Writes in the order computer, cameras, bindings, because a binding needs the ids of both sides.
// It returns at the first failure and leaves the rollback to the caller.
dto::Data CameraComputerInfoService::SaveInfo(const CameraComputerInfoDTO& dto,
                                              std::vector<models::CameraInfo>& planned) {
  auto cameras = Scoped<models::CameraInfo>(&*Tx);
  auto computers = Scoped<models::ComputerInfo>(&*Tx);
  auto merges = Scoped<models::CameraComputerMerge>(&*Tx);

  models::ComputerInfo computer;
  computer.UID = dto.ComputerUUID;
  computer.TenantID = TenantID;
  computer.ShopCode = ShopCode;
  computer.ComputerSN = dto.ComputerSN;
  computer.ComputerName = dto.ComputerName;

  auto found = computers.GetComputerInfo(dto.ComputerSN);
  if (!found.ok()) return dto::Fail("查询电脑信息失败");
  // A request without a computer id is a first registration, so its serial number must not be
  // stored yet. To save the same computer again the client has to send the id, which leads to the
  // update below.
  if (dto.ComputerUUID.empty() && !found->UID.empty()) return dto::Fail("不能重复绑定电脑信息");

  std::string new_computer_id;
  Status saved = Status::OK();
  if (dto.ComputerUUID.empty()) {
    computer.UID = NewID();
    new_computer_id = computer.UID;
    saved = computers.SaveComputer(computer);
  } else {
    saved = computers.UpdateComputer(computer);
  }
  if (!saved.ok()) {
    // An id of another shop's computer is refused rather than taken over.
    if (saved.message() == models::kUIDOfAnotherScope) return dto::Fail("电脑UUID不属于当前店铺");
    return dto::Fail("保存电脑信息失败");
  }

  // The cameras of the scope, read once: serial number -> the first camera of
  // that number in store order (the one a lookup by number finds).
  auto stored = cameras.GetAllCameraInfo();
  if (!stored.ok()) return dto::Fail("查询摄像头信息失败");
  // The map holds pointers into `stored` and `planned`, so neither vector may grow or be moved
  // while the loop below runs.
  std::unordered_map<std::string, const models::CameraInfo*> by_sn;
  by_sn.reserve(stored->size() + planned.size());
  for (const auto& known : *stored) by_sn.emplace(known.CameraSN, &known);

  std::vector<models::CameraComputerMerge> bindings;
  bindings.reserve(planned.size());
  for (size_t i = 0; i < planned.size(); ++i) {
    const CameraInfoDTO& entry = dto.CameraInfoDTOList[i];
    models::CameraInfo& camera = planned[i];
    auto known = by_sn.find(camera.CameraSN);
    Status saved_camera = Status::OK();
    // Whether a camera is updated or inserted depends on its serial number, not on the id in the
    // request. If "A1" is not stored and the request lists it twice, the first entry inserts a row
    // and the second updates that same row.
    if (known != by_sn.end() && !known->second->UID.empty()) {
      // The stored id replaces the one from the request, and the first creation time survives the
      // update.
      camera.UID = known->second->UID;
      camera.CreateTime = known->second->CreateTime;
      camera.LastTime.reset();
      saved_camera = cameras.UpdateCamera(camera);
    } else {
      // An id sent by the client is kept for a new camera; only an empty one is replaced.
      if (camera.UID.empty()) camera.UID = NewID();
      camera.CreateTime = utils::Now();
      saved_camera = cameras.SaveCamera(camera);
      // A later entry of the same number finds this row, as a lookup would.
      if (saved_camera.ok() && known == by_sn.end()) by_sn.emplace(camera.CameraSN, &camera);
    }
    if (!saved_camera.ok()) return dto::Fail("保存摄像头信息失败");

    models::CameraComputerMerge binding;
    binding.TenantID = TenantID;
    binding.ShopCode = ShopCode;
    binding.CameraUUID = entry.CameraUUID.empty() ? camera.UID : entry.CameraUUID;
    binding.ComputerUUID = dto.ComputerUUID.empty() ? new_computer_id : dto.ComputerUUID;
    binding.State = entry.State;
    bindings.push_back(std::move(binding));
  }
  // The bindings are collected and written in one call after all cameras are stored; a failure
  // here also undoes the computer and camera rows.
  if (!merges.AddCameraComputerMerges(bindings).ok()) return dto::Fail("保存摄像头电脑关联信息失败");
  return dto::Ok(nullptr);
}

dto::Data CameraComputerInfoService::GetCameraInfo(const std::string& computer_sn) {
  if (computer_sn.empty()) return dto::Fail("电脑序列号不能为空");
  auto cameras = Scoped<models::CameraInfo>(Db);
  auto all = cameras.GetAllCameraInfo();
  if (!all.ok()) return dto::Fail("获取摄像头信息失败");

  auto computers = Scoped<models::ComputerInfo>(Db);
  auto computer = computers.GetComputerInfo(computer_sn);
  if (!computer.ok()) return dto::Fail("获取电脑信息失败");

  std::vector<models::CameraInfoVO> bound;
  // An unknown serial number is no error: the id is then empty, the binding lookup is skipped and
  // each camera of the shop is listed as unbound.
  if (!computer->UID.empty()) {
    auto merges = Scoped<models::CameraComputerMerge>(Db);
    auto rows = merges.GetCameraComputerMerge(computer->UID);
    if (!rows.ok()) return dto::Fail("获取摄像头电脑关联信息失败");
    bound = std::move(*rows);
  }

  Json list = Json::array();
  std::set<std::string> listed;
  for (const auto& vo : bound) {
    listed.insert(vo.CameraUUID);
    list.push_back(vo.ToJson());
  }
  for (const auto& cam : *all) {
    // Cameras already listed through a binding are skipped. With c1, c2 and c3 stored and only c2
    // bound, the order is c2, c1, c3.
    if (listed.count(cam.UID)) continue;
    models::CameraInfoVO vo;
    vo.CameraUUID = cam.UID;
    vo.CameraIP = cam.CameraIP;
    vo.CameraPort = cam.CameraPort;
    vo.LoginName = cam.LoginName;
    vo.Password = cam.Password;
    vo.CameraName = cam.CameraName;
    // An unbound camera has no binding row to take a state from, so it gets this fixed one.
    vo.State = 1;
    vo.CameraSN = cam.CameraSN;
    list.push_back(vo.ToJson());
  }
  return dto::Ok(std::move(list));
}

dto::Data CameraComputerInfoService::DeleteCameraInfo(const std::string& camera_uuid,
                                                      const std::string& computer_uuid) {
  if (camera_uuid.empty()) return dto::Fail("摄像头UUID不能为空");
  if (computer_uuid.empty()) return dto::Fail("电脑UUID不能为空");
  auto tx = Db->Begin();
  if (!tx.ok()) return dto::Fail(kDeleteCameraBeginFailed);
  Tx.emplace(std::move(*tx));
  dto::Data result = DeleteInfo(camera_uuid, computer_uuid);
  if (result.ResultCode == "200") {
    if (!Tx->Commit().ok()) return dto::Fail(kDeleteCameraCommitFailed);
    return dto::Ok("删除摄像头信息成功");
  }
  if (!Tx->Rollback().ok()) return dto::Fail(kDeleteCameraRollbackFailed);
  return dto::Data{"500", result.ResultData};
}

// The binding is removed before the rest are counted, so the count no longer includes it. With two
// bindings the first delete counts 1 and keeps the computer; the second counts 0 and removes it.
// Camera rows are not touched.
dto::Data CameraComputerInfoService::DeleteInfo(const std::string& camera_uuid, const std::string& computer_uuid) {
  auto merges = Scoped<models::CameraComputerMerge>(&*Tx);
  if (!merges.DeleteCameraComputerMerge(camera_uuid, computer_uuid).ok()) return dto::Fail("删除关联信息失败");
  auto count = merges.GetCameraComputerMergeInfo(computer_uuid);
  if (!count.ok()) return dto::Fail("获取摄像头关联信息失败");
  if (*count == 0) {
    auto computers = Scoped<models::ComputerInfo>(&*Tx);
    if (!computers.DeleteComputer(computer_uuid).ok()) return dto::Fail("删除电脑信息信息失败");
  }
  return dto::Ok(nullptr);
}

}  // namespace service
