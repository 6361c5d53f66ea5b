/*
 * Checks the field lists that tie each record's members to store columns and JSON keys.
 * WithDistinctFields fills a record through its own list, giving the fields different values, so
 * that two swapped columns or keys show up as a mismatch. The typed tests then run over the table
 * records: one checks the list itself, the other writes a row, reads it back and compares both row
 * and JSON field by field. View records and the JSON form of times have plain tests of their own.
 */
#include "models/field.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/camera_computer_merge.h"
#include "models/camera_info.h"
#include "models/camera_info_vo.h"
#include "models/computer_info.h"
#include "models/daily_record.h"
#include "models/daily_record_vo.h"
#include "models/image.h"
#include "models/images_info_vo.h"
#include "models/record_sql.h"
#include "models/send_message_record.h"
#include "models/task_daily_record_vo.h"
#include "store_fixture.h"
#include "tavlib/common/utils/datetime.h"

namespace models {
namespace {

using tavlib::common::utils::Time;

// A value of field `i` that no other field of the record has.
void Distinct(size_t i, std::string* out) { *out = "v" + std::to_string(i); }
// Adding 1 keeps field 0 away from the value 0, which a field that was never written could also
// hold.
void Distinct(size_t i, int32_t* out) { *out = static_cast<int32_t>(i) + 1; }
// A quarter is exact in binary, so the value can be compared with plain equality after the round
// trip.
void Distinct(size_t i, double* out) { *out = static_cast<double>(i) + 0.25; }
void Distinct(size_t i, std::optional<Time>* out) {
  // The remainder keeps the day to one digit: index 9 gives 9 % 9 + 1 = 1, so "2021-06-01". Two
  // time fields differ as long as their indexes are not a multiple of nine apart.
  auto t = tavlib::common::utils::ParseStoredTime("2021-06-0" + std::to_string(i % 9 + 1) +
                                                  " 09:30:15.1234567+08:00");
  ASSERT_TRUE(t.ok());
  *out = *t;
}

template <typename T>
T WithDistinctFields() {
  T record;
  size_t i = 0;
  for (const Field<T>& f : T::Fields()) {
    // The member is one of several pointer types. The generic lambda is compiled for each, and the
    // type of the member picks the Distinct overload, so a new field type needs an overload of its
    // own.
    std::visit([&](auto member) { Distinct(i, &(record.*member)); }, f.Member);
    ++i;
  }
  return record;
}

template <typename T>
class TableFieldsTest : public testing::StoreTest {};

using TableRecords =
    ::testing::Types<CameraComputerMerge, CameraInfo, ComputerInfo, DailyRecord, Image, SendMessageRecord>;
TYPED_TEST_SUITE(TableFieldsTest, TableRecords);

// The update-or-insert keys on the first column; a column, key or member named
// twice would silently drop or overwrite a value.
TYPED_TEST(TableFieldsTest, UidFirstAndEachColumnKeyAndMemberOnce) {
  const auto fields = TypeParam::Fields();
  ASSERT_FALSE(fields.empty());
  EXPECT_STREQ(fields[0].Column, "uid");
  std::set<std::string> columns;
  std::set<std::string> keys;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field<TypeParam>& f = fields[i];
    EXPECT_TRUE(columns.insert(f.Column).second) << f.Column;
    ASSERT_NE(f.Type, nullptr) << f.Column;
    ASSERT_NE(f.Json, nullptr) << f.Column;
    EXPECT_TRUE(keys.insert(f.Json).second) << f.Json;
    // Pointers to members can be compared for equality but have no order, so they cannot go into a
    // set like the names; each is compared with those before it.
    for (size_t k = 0; k < i; ++k) EXPECT_NE(f.Member, fields[k].Member) << f.Column << " and " << fields[k].Column;
  }
}

// Every field travels to its own column and back, and shows under its own key.
TYPED_TEST(TableFieldsTest, DistinctValuesSurviveStoreAndShowUnderTheirKeys) {
  const TypeParam written = WithDistinctFields<TypeParam>();
  // Columns and values are passed as separate lists and are matched by position, so both must
  // follow the order of Fields().
  ASSERT_TRUE(InsertRow(this->store_.get(), TypeParam::TableName(), TypeParam::TableColumns(), written.Values()).ok());
  auto read = SelectRows<TypeParam>(this->store_.get(), "SELECT * FROM " + TypeParam::TableName(), {});
  ASSERT_TRUE(read.ok()) << read.message();
  ASSERT_EQ(read->size(), 1u);

  // The ordered JSON type keeps keys in the order they were added. That lets one iterator walk the
  // object in step with Fields(); a sorted object would break the pairing.
  const nlohmann::ordered_json shown = written.ToJson();
  auto key = shown.begin();
  for (const Field<TypeParam>& f : TypeParam::Fields()) {
    std::visit([&](auto member) { EXPECT_EQ((*read)[0].*member, written.*member) << f.Column; }, f.Member);
    // This must stop the test before the iterator is read, as the object could have fewer keys
    // than the record has fields.
    ASSERT_NE(key, shown.end());
    EXPECT_EQ(key.key(), f.Json);
    EXPECT_EQ(*key, std::visit([&](auto member) { return detail::Shown(written.*member); }, f.Member)) << f.Json;
    ++key;
  }
  // Reaching the end here shows that the object holds no key beyond those of the fields.
  EXPECT_EQ(key, shown.end());
}

// The view records read result columns named by their queries: no type word,
// and each result column once.
TEST(ViewFieldsTest, ResultColumnsOnceWithoutTypeWords) {
  // Each record has its own field type, so the check is a generic lambda that takes the list by
  // deduced type. It keeps a fresh set of columns per call, since different views may share names.
  auto check = [](auto fields) {
    std::set<std::string> columns;
    for (const auto& f : fields) {
      EXPECT_EQ(f.Type, nullptr) << f.Column;
      EXPECT_TRUE(columns.insert(f.Column).second) << f.Column;
    }
  };
  check(CameraInfoVO::Fields());
  check(DailyRecordVO::Fields());
  check(ImagesInfoVO::Fields());
  check(TaskDailyRecordVO::Fields());
}

TEST(TimeJsonTest, FractionKeptOffsetKeptUtcAsZAbsentAsNull) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{
           {"2021-06-01 09:30:15.1234567+08:00", "2021-06-01T09:30:15.1234567+08:00"},
           {"2021-06-01 09:30:15+00:00", "2021-06-01T09:30:15Z"},
           {"2021-12-31 23:59:59.5-05:30", "2021-12-31T23:59:59.5-05:30"},
       }) {
    auto t = tavlib::common::utils::ParseStoredTime(c.stored);
    ASSERT_TRUE(t.ok()) << c.stored;
    EXPECT_EQ(TimeJson(*t), c.shown) << c.stored;
  }
  // A missing time has to appear as JSON null and not as an empty string.
  EXPECT_TRUE(TimeJson(std::nullopt).is_null());
}

}  // namespace
}  // namespace models
