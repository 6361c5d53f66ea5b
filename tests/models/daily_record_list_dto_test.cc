/*
 * Checks how a listing filter is decoded from JSON text: which keys fill which fields, and which
 * inputs fail. The plain and the viewer's decoder run on one shared text, so that their results
 * can differ only by what each reads.
 */
#include "models/daily_record_list_dto.h"

#include <gtest/gtest.h>

#include "tavlib/common/utils/json_decode.h"

namespace models {
namespace {

DailyRecordListDTO DecodeText(const std::string& text, bool* ok) {
  DailyRecordListDTO dto;
  *ok = dto.Decode(text).ok();
  return dto;
}

TEST(DailyRecordListDTOTest, DecodesItsFiveKeys) {
  bool ok = false;
  auto dto = DecodeText(
      R"({"queryParams":"ab","StartTime":"2022-05-23 00:00:00","endtime":"2022-05-23 23:59:59","page":2,"size":10,"x":1})",
      &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(dto.QueryParams, "ab");
  EXPECT_EQ(dto.StartTime, "2022-05-23 00:00:00");
  EXPECT_EQ(dto.EndTime, "2022-05-23 23:59:59");
  EXPECT_EQ(dto.Page, 2);
  EXPECT_EQ(dto.Size, 10);
}

TEST(DailyRecordListDTOTest, WrongTypesFail) {
  // The texts cover a quoted number, a fraction for a whole number, a number for a string, and an
  // array where an object belongs.
  for (const char* text : {R"({"page":"1"})", R"({"size":1.5})", R"({"queryParams":3})", R"([])"}) {
    bool ok = true;
    DecodeText(text, &ok);
    EXPECT_FALSE(ok) << text;
  }
}

// The viewer's decoder reads the same keys and cameraName, which the listing's skips.
TEST(DailyRecordListDTOTest, OnlyTheViewersDecoderReadsTheCameraName) {
  // The bad size fails both decoders, yet page and CameraName are still stored, so a failed decode
  // can leave a partly filled record.
  const std::string text = R"({"CameraName":"cam1","page":3,"size":"x"})";
  DailyRecordListDTO listing;
  DailyRecordListDTO viewer;
  const auto listed = listing.Decode(text);
  const auto viewed = viewer.DecodeViewer(text);
  for (const auto* s : {&listed, &viewed})
    EXPECT_EQ(s->message(), "json: cannot unmarshal string into Go struct field DailyRecordListDTO.size of type int32");
  EXPECT_EQ(listing.CameraName, "");
  EXPECT_EQ(viewer.CameraName, "cam1");
  EXPECT_EQ(listing.Page, 3);
  EXPECT_EQ(viewer.Page, 3);
}

}  // namespace
}  // namespace models
