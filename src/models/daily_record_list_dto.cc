#include "models/daily_record_list_dto.h"

#include "tavlib/common/utils/json_decode.h"

namespace models {

tavlib::common::utils::Status DailyRecordListDTO::Decode(const nlohmann::ordered_json& value) {
  return tavlib::common::utils::JsonFields("DailyRecordListDTO")
      .Text("queryParams", &QueryParams)
      .Text("startTime", &StartTime)
      .Text("endTime", &EndTime)
      .Int32("page", &Page)
      .Int32("size", &Size)
      .Decode(value);
}

}  // namespace models
