#include "models/daily_record_list_dto.h"

#include "tavlib/common/utils/json_decode.h"

namespace models {

tavlib::common::utils::Status DailyRecordListDTO::Decode(tavlib::common::utils::JsonInput body) {
  static const tavlib::common::utils::JsonFields<DailyRecordListDTO> fields = [] {
    tavlib::common::utils::JsonFields<DailyRecordListDTO> f("DailyRecordListDTO");
    f.Text("queryParams", &DailyRecordListDTO::QueryParams)
        .Text("startTime", &DailyRecordListDTO::StartTime)
        .Text("endTime", &DailyRecordListDTO::EndTime)
        .Int32("page", &DailyRecordListDTO::Page)
        .Int32("size", &DailyRecordListDTO::Size);
    return f;
  }();
  return fields.Decode(body, this);
}

tavlib::common::utils::Status DailyRecordListDTO::DecodeViewer(tavlib::common::utils::JsonInput body) {
  static const tavlib::common::utils::JsonFields<DailyRecordListDTO> fields = [] {
    tavlib::common::utils::JsonFields<DailyRecordListDTO> f("DailyRecordListDTO");
    f.Text("queryParams", &DailyRecordListDTO::QueryParams)
        .Text("startTime", &DailyRecordListDTO::StartTime)
        .Text("endTime", &DailyRecordListDTO::EndTime)
        .Int32("page", &DailyRecordListDTO::Page)
        .Int32("size", &DailyRecordListDTO::Size)
        .Text("cameraName", &DailyRecordListDTO::CameraName);
    return f;
  }();
  return fields.Decode(body, this);
}

}  // namespace models
