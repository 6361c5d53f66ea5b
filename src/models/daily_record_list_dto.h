#pragma once

#include <cstdint>
#include <string>

#include "dto/json_field.h"
#include "tavlib/common/utils/json_decode.h"
#include "tavlib/common/utils/status.h"

namespace models {

// Filter and paging of the work-log listing and export (their JSON body).
struct DailyRecordListDTO {
  std::string QueryParams;  // empty: no search filter
  std::string StartTime;    // empty: no time filter; compared as stored text
  std::string EndTime;      // used whenever StartTime is set, even when empty
  int32_t Page = 0;         // counted from 1
  int32_t Size = 0;
  // The viewer's camera filter: empty, or one name of the entry's camera list.
  std::string CameraName;

  // The keys queryParams, startTime, endTime, page, size, then the viewer's
  // cameraName.
  static dto::JsonTable<DailyRecordListDTO> Fields();
  // Decodes the keys but cameraName with the common request-body rules.
  tavlib::common::utils::Status Decode(tavlib::common::utils::JsonInput body);
  // The same keys and "cameraName", for the viewer's own routes.
  tavlib::common::utils::Status DecodeViewer(tavlib::common::utils::JsonInput body);
};

}  // namespace models
