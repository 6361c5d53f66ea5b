#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dto/data.h"
#include "models/camera_info.h"
#include "pkg/db/store.h"
#include "tavlib/common/utils/json_decode.h"
#include "tavlib/net/engine/context.h"

namespace service {

// One camera of a registration request.
struct CameraInfoDTO {
  std::string CameraUUID;
  std::string CameraIP;
  std::string CameraSN;
  std::string CameraPort;
  std::string LoginName;
  std::string Password;
  std::string CameraName;
  std::string LastTime;  // accepted, not used
  int32_t State = 0;
};

// The body of a registration: one computer with its whole camera list.
struct CameraComputerInfoDTO {
  std::vector<CameraInfoDTO> CameraInfoDTOList;
  std::string ComputerUUID;
  std::string ComputerSN;
  std::string ComputerName;

  tavlib::common::utils::Status Decode(tavlib::common::utils::JsonInput body);
};

// The camera registry's service record, built afresh for each request.
struct CameraComputerInfoService {
  db::Store* Db = nullptr;
  std::optional<db::Tx> Tx;  // the transaction of the current save or delete
  std::string TenantID;
  std::string ShopCode;
  tavlib::net::engine::Context* C = nullptr;

  // Checks, then stores the computer, its cameras and bindings in one transaction.
  dto::Data SaveCameraComputerInfo(const CameraComputerInfoDTO& dto);
  // The cameras bound to the computer of that serial number first, then every
  // other camera of the tenant and shop with state 1.
  dto::Data GetCameraInfo(const std::string& computer_sn);
  // Removes one binding, and the computer when it has no bindings left.
  dto::Data DeleteCameraInfo(const std::string& camera_uuid, const std::string& computer_uuid);

  // The first rule the request breaks, or OK.
  static tavlib::common::utils::Status checkParamsWithCameraComputerInfoDTO(const CameraComputerInfoDTO& dto);

 private:
  // A query object of table record T on `handle`, scoped to this request's tenant and shop.
  template <typename T>
  T Scoped(db::Handle* handle) const {
    T q;
    q.Db = handle;
    q.TenantID = TenantID;
    q.ShopCode = ShopCode;
    return q;
  }

  // The statements of a save; `planned` holds the request's cameras, trimmed.
  dto::Data SaveInfo(const CameraComputerInfoDTO& dto, std::vector<models::CameraInfo>& planned);
  dto::Data DeleteInfo(const std::string& camera_uuid, const std::string& computer_uuid);
};

}  // namespace service
