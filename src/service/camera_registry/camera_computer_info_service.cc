/*
 * Registers a shop's computers and cameras, binds them to each other, lists them and removes
 * bindings. The public methods check their input, then hand SaveInfo or DeleteInfo to
 * InTransaction, which supplies the transaction that their statements run on; listing uses the
 * scope's own handle instead. No state is kept between calls, as the database handle, tenant and
 * shop arrive with each call in Scope. Errors are split by cause: Invalid for a rule the request
 * breaks, Failed for a store call that did not succeed, and Interrupted when no new id could be
 * made.
 */
#include "service/camera_registry/camera_computer_info_service.h"

#include <set>
#include <unordered_map>

#include "models/camera_computer_merge.h"
#include "models/camera_info.h"
#include "models/computer_info.h"
#include "models/record_sql.h"
#include "service/transaction.h"
#include "tavlib/common/utils/check_ip.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/common/utils/uuid.h"

namespace service::camera_registry {

namespace utils = tavlib::common::utils;
using utils::Status;

namespace {

// A query object of table record T on `handle`, scoped to the request's tenant and shop.
template <typename T>
T Scoped(pkg::db::Handle* handle, const Scope& scope) {
  // Works for any record type with these three fields. Queries of a save or delete must be given
  // `tx` as the handle, or they would run outside the transaction.
  T q;
  q.Db = handle;
  q.TenantID = scope.TenantID;
  q.ShopCode = scope.ShopCode;
  return q;
}

std::string Trimmed(const std::string& s) { return std::string(utils::TrimBlanks(s)); }

// A registered camera as it is stored: every text but the port without blanks at either end.
models::CameraInfo PlannedCamera(const Scope& scope, const CameraInfoDTO& entry) {
  models::CameraInfo camera;
  camera.UID = entry.CameraUUID;
  camera.TenantID = scope.TenantID;
  camera.ShopCode = scope.ShopCode;
  // Assigns only the CameraDetails part, so the id and scope set above stay as they are. The
  // designated names must follow the order in which the struct declares them.
  static_cast<models::CameraDetails&>(camera) = {
      .CameraIP = Trimmed(entry.CameraIP),
      .CameraSN = Trimmed(entry.CameraSN),
      .CameraPort = entry.CameraPort,
      .LoginName = Trimmed(entry.LoginName),
      .Password = Trimmed(entry.Password),
      .CameraName = Trimmed(entry.CameraName),
  };
  return camera;
}

// The statements of a save, on `tx`; `planned` holds the request's cameras,
// trimmed. A failed random source is answered without a message.
Result<Done> SaveInfo(pkg::db::Tx* tx, const Scope& scope, const CameraComputerInfoDTO& dto,
                      std::vector<models::CameraInfo>& planned) {
  // All three query objects share `tx`, so the computer, camera and binding rows are kept or
  // dropped together.
  auto cameras = Scoped<models::CameraInfo>(tx, scope);
  auto computers = Scoped<models::ComputerInfo>(tx, scope);
  auto merges = Scoped<models::CameraComputerMerge>(tx, scope);

  models::ComputerInfo computer;
  computer.UID = dto.ComputerUUID;
  computer.TenantID = scope.TenantID;
  computer.ShopCode = scope.ShopCode;
  computer.ComputerSN = dto.ComputerSN;
  computer.ComputerName = dto.ComputerName;

  auto found = computers.GetComputerInfo(dto.ComputerSN);
  if (!found.ok()) return Failed("查询电脑信息失败");
  // A lookup that finds nothing succeeds with an empty id, so a filled one means the serial number
  // is taken. Without a computer id in the request this would be a second registration, and it is
  // refused.
  if (dto.ComputerUUID.empty() && !found->UID.empty()) return Invalid("不能重复绑定电脑信息");

  std::string new_computer_id;
  Status saved = Status::OK();
  if (dto.ComputerUUID.empty()) {
    auto id = utils::NewUUIDv4();
    // Returning an error is enough here, as this function neither commits nor rolls back by
    // itself.
    if (!id.ok()) return Interrupted();
    computer.UID = *id;
    // Kept for the bindings below, which cannot take the id from the request in this case.
    new_computer_id = computer.UID;
    saved = computers.SaveComputer(computer);
  } else {
    saved = computers.UpdateComputer(computer);
  }
  if (!saved.ok()) {
    // An id of another shop's computer is refused rather than taken over.
    if (saved.message() == models::kUIDOfAnotherScope) return Invalid("电脑UUID不属于当前店铺");
    return Failed("保存电脑信息失败");
  }

  // The cameras of the scope, read once: serial number -> the first camera of
  // that number in store order (the one a lookup by number finds).
  auto stored = cameras.GetAllCameraInfo();
  if (!stored.ok()) return Failed("查询摄像头信息失败");
  // Its values point at elements of `stored` and `planned`; adding to either vector during the
  // loop could leave them dangling.
  std::unordered_map<std::string, const models::CameraInfo*> by_sn;
  by_sn.reserve(stored->size() + planned.size());
  // emplace does not overwrite, so when two stored cameras share a number the earlier one stays in
  // the map.
  for (const auto& known : *stored) by_sn.emplace(known.CameraSN, &known);

  std::vector<models::CameraComputerMerge> bindings;
  bindings.reserve(planned.size());
  for (size_t i = 0; i < planned.size(); ++i) {
    // The same index is used for both lists, so `planned` must have one camera per request entry,
    // in request order.
    const CameraInfoDTO& entry = dto.CameraInfoDTOList[i];
    models::CameraInfo& camera = planned[i];
    auto known = by_sn.find(camera.CameraSN);
    Status saved_camera = Status::OK();
    // A known serial number means update, an unknown one insert. For a request with "A1" twice and
    // no such row, the first pass inserts the camera and adds it to the map; the second finds it
    // there and updates it under the same id.
    if (known != by_sn.end() && !known->second->UID.empty()) {
      camera.UID = known->second->UID;
      // `planned` carries no creation time, so the stored one is copied over to keep it through
      // the update.
      camera.CreateTime = known->second->CreateTime;
      camera.LastTime.reset();
      saved_camera = cameras.UpdateCamera(camera);
    } else {
      // A new camera keeps the id that the client sent, if there is one.
      if (camera.UID.empty()) {
        auto id = utils::NewUUIDv4();
        if (!id.ok()) return Interrupted();
        camera.UID = *id;
      }
      camera.CreateTime = utils::Now();
      saved_camera = cameras.SaveCamera(camera);
      // A later entry of the same number finds this row, as a lookup would.
      if (saved_camera.ok() && known == by_sn.end()) by_sn.emplace(camera.CameraSN, &camera);
    }
    // One failed camera ends the whole save; later entries are not tried.
    if (!saved_camera.ok()) return Failed("保存摄像头信息失败");

    models::CameraComputerMerge binding;
    binding.TenantID = scope.TenantID;
    binding.ShopCode = scope.ShopCode;
    binding.CameraUUID = entry.CameraUUID.empty() ? camera.UID : entry.CameraUUID;
    binding.ComputerUUID = dto.ComputerUUID.empty() ? new_computer_id : dto.ComputerUUID;
    binding.State = entry.State;
    bindings.push_back(std::move(binding));
  }
  // Comes last because each binding needs a camera id that may only have been settled in the loop.
  if (!merges.AddCameraComputerMerges(bindings).ok()) return Failed("保存摄像头电脑关联信息失败");
  return Done{};
}

// The statements of a delete, on `tx`.
Result<Done> DeleteInfo(pkg::db::Tx* tx, const Scope& scope, const std::string& camera_uuid,
                        const std::string& computer_uuid) {
  auto merges = Scoped<models::CameraComputerMerge>(tx, scope);
  if (!merges.DeleteCameraComputerMerge(camera_uuid, computer_uuid).ok()) return Failed("删除关联信息失败");
  // Counted after the delete and on the same transaction, so the removed binding is no longer
  // included. A computer with bindings to c1 and c2 stays when c1 is removed (count 1) and goes
  // with c2 (count 0). The cameras themselves remain stored.
  auto count = merges.GetCameraComputerMergeInfo(computer_uuid);
  if (!count.ok()) return Failed("获取摄像头关联信息失败");
  if (*count == 0) {
    auto computers = Scoped<models::ComputerInfo>(tx, scope);
    if (!computers.DeleteComputer(computer_uuid).ok()) return Failed("删除电脑信息信息失败");
  }
  return Done{};
}

}  // namespace

dto::JsonTable<CameraInfoDTO> CameraInfoDTO::Fields() {
  // Static storage keeps the array valid after the call returns. The names are the JSON keys of
  // the request, so changing one changes what clients must send.
  static constexpr dto::JsonField<CameraInfoDTO> kFields[] = {
      {"cameraUUID", &CameraInfoDTO::CameraUUID}, {"cameraIP", &CameraInfoDTO::CameraIP},
      {"cameraSN", &CameraInfoDTO::CameraSN},     {"cameraPort", &CameraInfoDTO::CameraPort},
      {"loginName", &CameraInfoDTO::LoginName},   {"password", &CameraInfoDTO::Password},
      {"cameraName", &CameraInfoDTO::CameraName}, {"lastTime", &CameraInfoDTO::LastTime},
      {"state", &CameraInfoDTO::State},
  };
  return kFields;
}

dto::JsonTable<CameraComputerInfoDTO> CameraComputerInfoDTO::Fields() {
  static constexpr dto::JsonField<CameraComputerInfoDTO> kFields[] = {
      {"cameraInfoDTOList", dto::ListOf<&CameraComputerInfoDTO::CameraInfoDTOList>()},
      {"computerUUID", &CameraComputerInfoDTO::ComputerUUID},
      {"computerSN", &CameraComputerInfoDTO::ComputerSN},
      {"computerName", &CameraComputerInfoDTO::ComputerName},
  };
  return kFields;
}

// Reports only the first rule broken, in the order written here: the computer, then the cameras
// one by one.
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
    // A state of 0 is the default of the struct and is treated as missing.
    if (c.State == 0) return Status::Error("摄像头启用状态不能为空");
  }
  return Status::OK();
}

Result<std::string> CameraComputerInfoService::SaveCameraComputerInfo(const Scope& scope,
                                                                     const CameraComputerInfoDTO& dto) {
  if (Status s = checkParamsWithCameraComputerInfoDTO(dto); !s.ok()) return Invalid(s.message());
  // What needs no store is done before the write transaction, which then
  // holds only the statements.
  std::vector<models::CameraInfo> planned;
  planned.reserve(dto.CameraInfoDTOList.size());
  for (const auto& entry : dto.CameraInfoDTOList) planned.push_back(PlannedCamera(scope, entry));
  // `planned` is captured by reference because SaveInfo fills in ids and creation times and keeps
  // pointers to its elements.
  auto saved = InTransaction<Done>(scope.Db, kSaveCameraTexts,
                                   [&](pkg::db::Tx* tx) { return SaveInfo(tx, scope, dto, planned); });
  // The error is passed on as it came, so its kind and text reach the caller unchanged.
  if (!saved.ok()) return saved.error();
  return std::string("保存摄像头信息成功");
}

Result<std::vector<models::CameraInfoVO>> CameraComputerInfoService::GetCameraInfo(const Scope& scope,
                                                                                  const std::string& computer_sn) {
  if (computer_sn.empty()) return Invalid("电脑序列号不能为空");
  auto cameras = Scoped<models::CameraInfo>(scope.Db, scope);
  auto all = cameras.GetAllCameraInfo();
  if (!all.ok()) return Failed("获取摄像头信息失败");

  auto computers = Scoped<models::ComputerInfo>(scope.Db, scope);
  auto computer = computers.GetComputerInfo(computer_sn);
  if (!computer.ok()) return Failed("获取电脑信息失败");

  std::vector<models::CameraInfoVO> list;
  // A computer that is not registered leaves the list empty at this point, and the answer then
  // consists of all cameras of the shop as unbound ones.
  if (!computer->UID.empty()) {
    auto merges = Scoped<models::CameraComputerMerge>(scope.Db, scope);
    auto rows = merges.GetCameraComputerMerge(computer->UID);
    if (!rows.ok()) return Failed("获取摄像头电脑关联信息失败");
    list = std::move(*rows);
  }

  std::set<std::string> listed;
  // Filled before unbound cameras are added, so it holds just the ids that came from bindings.
  for (const auto& vo : list) listed.insert(vo.CameraUUID);
  for (const auto& cam : *all) {
    if (listed.count(cam.UID)) continue;
    models::CameraInfoVO vo;
    // Copies the shared details only; the id has a different field name in the two types and is
    // set separately.
    static_cast<models::CameraDetails&>(vo) = cam;
    vo.CameraUUID = cam.UID;
    vo.State = 1;
    list.push_back(std::move(vo));
  }
  return list;
}

Result<std::string> CameraComputerInfoService::DeleteCameraInfo(const Scope& scope, const std::string& camera_uuid,
                                                                const std::string& computer_uuid) {
  if (camera_uuid.empty()) return Invalid("摄像头UUID不能为空");
  if (computer_uuid.empty()) return Invalid("电脑UUID不能为空");
  auto deleted = InTransaction<Done>(scope.Db, kDeleteCameraTexts,
                                     [&](pkg::db::Tx* tx) { return DeleteInfo(tx, scope, camera_uuid, computer_uuid); });
  if (!deleted.ok()) return deleted.error();
  return std::string("删除摄像头信息成功");
}

nlohmann::ordered_json CameraInfoJson(const std::vector<models::CameraInfoVO>& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& vo : list) out.push_back(vo.ToJson());
  return out;
}

}  // namespace service::camera_registry
