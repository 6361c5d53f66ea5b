#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dto/json_field.h"
#include "models/camera_details.h"
#include "models/camera_info.h"
#include "models/camera_info_vo.h"
#include "service/result.h"

namespace service::camera_registry {

// One camera of a registration request: the camera's details as the client
// sent them (untrimmed), with its id and its state on the computer.
struct CameraInfoDTO : models::CameraDetails {
  std::string CameraUUID;
  std::string LastTime;  // accepted, not used
  int32_t State = 0;

  static constexpr const char* kTypeName = "CameraInfoDTO";
  static dto::JsonTable<CameraInfoDTO> Fields();
};

// The body of a registration: one computer with its whole camera list.
struct CameraComputerInfoDTO {
  std::vector<CameraInfoDTO> CameraInfoDTOList;
  std::string ComputerUUID;
  std::string ComputerSN;
  std::string ComputerName;

  static constexpr const char* kTypeName = "CameraComputerInfoDTO";
  static dto::JsonTable<CameraComputerInfoDTO> Fields();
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

}  // namespace service::camera_registry
