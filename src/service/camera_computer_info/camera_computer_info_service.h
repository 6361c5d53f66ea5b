#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/camera_info.h"
#include "models/camera_info_vo.h"
#include "tavlib/common/utils/json_decode.h"
#include "service/result.h"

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

// The camera registry: the computers of a shop, their cameras and the
// bindings between them. Every operation takes the request's scope.
struct CameraComputerInfoService {
  // Checks, then stores the computer, its cameras and bindings in one
  // transaction; the value is the success text.
  static Result<std::string> SaveCameraComputerInfo(const Scope& scope, const CameraComputerInfoDTO& dto);
  // The cameras bound to the computer of that serial number first, then every
  // other camera of the tenant and shop with state 1.
  static Result<std::vector<models::CameraInfoVO>> GetCameraInfo(const Scope& scope, const std::string& computer_sn);
  // Removes one binding, and the computer when it has no bindings left; the
  // value is the success text.
  static Result<std::string> DeleteCameraInfo(const Scope& scope, const std::string& camera_uuid,
                                              const std::string& computer_uuid);

  // The first rule the request breaks, or OK.
  static tavlib::common::utils::Status checkParamsWithCameraComputerInfoDTO(const CameraComputerInfoDTO& dto);
};

// A camera listing as its JSON array, in order.
nlohmann::ordered_json CameraInfoJson(const std::vector<models::CameraInfoVO>& list);

}  // namespace service
