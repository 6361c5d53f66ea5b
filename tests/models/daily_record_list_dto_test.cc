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
  for (const char* text : {R"({"page":"1"})", R"({"size":1.5})", R"({"queryParams":3})", R"([])"}) {
    bool ok = true;
    DecodeText(text, &ok);
    EXPECT_FALSE(ok) << text;
  }
}

}  // namespace
}  // namespace models
