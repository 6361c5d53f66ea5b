/*
 * Decodes the JSON body of a work-log query through one key table, of which the common routes use
 * all but the tail and the viewer's routes use everything.
 */
#include "models/daily_record_list_dto.h"

namespace models {

namespace {

constexpr const char* kTypeName = "DailyRecordListDTO";
// Decode cuts this many keys off the end of the table: 6 - 1 leaves the first five. A new common
// key must go before cameraName, and a new viewer key after it with this count raised.
constexpr size_t kViewerOnlyKeys = 1;  // cameraName, last

}  // namespace

dto::JsonTable<DailyRecordListDTO> DailyRecordListDTO::Fields() {
  static constexpr dto::JsonField<DailyRecordListDTO> kFields[] = {
      {"queryParams", &DailyRecordListDTO::QueryParams}, {"startTime", &DailyRecordListDTO::StartTime},
      {"endTime", &DailyRecordListDTO::EndTime},         {"page", &DailyRecordListDTO::Page},
      {"size", &DailyRecordListDTO::Size},               {"cameraName", &DailyRecordListDTO::CameraName},
  };
  return kFields;
}

tavlib::common::utils::Status DailyRecordListDTO::Decode(tavlib::common::utils::JsonInput body) {
  // Built on the first call and reused afterwards.
  static const auto kDecoder = dto::DecoderFor(kTypeName, Fields().first(Fields().size() - kViewerOnlyKeys));
  return kDecoder.Decode(body, this);
}

tavlib::common::utils::Status DailyRecordListDTO::DecodeViewer(tavlib::common::utils::JsonInput body) {
  static const auto kDecoder = dto::DecoderFor(kTypeName, Fields());
  return kDecoder.Decode(body, this);
}

}  // namespace models
