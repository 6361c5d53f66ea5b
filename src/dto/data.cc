/*
 * Turns a service result and a listing page into ordered JSON objects, whose keys come out in the
 * order they are assigned.
 */
#include "dto/data.h"

namespace dto {

nlohmann::ordered_json Data::ToJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["resultCode"] = ResultCode;
  j["resultData"] = ResultData;
  return j;
}

nlohmann::ordered_json PageDTO::ToJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["totalPage"] = TotalPage;
  j["totalElements"] = TotalElements;
  j["data"] = Data;
  return j;
}

}  // namespace dto
