#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace dto {

// A service's result inside the envelope: "200" with the answer value, or
// "500" with a message (or whatever value the service returned with it).
struct Data {
  std::string ResultCode;
  nlohmann::ordered_json ResultData;  // null when the service returned nothing

  nlohmann::ordered_json ToJson() const;
};

// One page of a listing.
struct PageDTO {
  int32_t TotalPage = 0;
  int32_t TotalElements = 0;
  nlohmann::ordered_json Data = nlohmann::ordered_json::array();

  nlohmann::ordered_json ToJson() const;
};

inline Data Ok(nlohmann::ordered_json value = nullptr) { return Data{"200", std::move(value)}; }
inline Data Fail(nlohmann::ordered_json value) { return Data{"500", std::move(value)}; }

}  // namespace dto
