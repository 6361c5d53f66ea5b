/*
 * Draws many ids and many small integers and checks their form, their range and that they spread
 * out.
 */
#include "tavlib/common/utils/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tavlib/common/utils/random.h"

namespace tavlib::common::utils {
namespace {

TEST(UUIDTest, IsVersion4InLowerCaseTextForm) {
  // The third group must start with the version digit 4, and the fourth with 8, 9, a or b, which
  // is the variant.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Result<std::string> id = NewUUIDv4();
    ASSERT_TRUE(id.ok()) << id.message();
    EXPECT_TRUE(std::regex_match(*id, form)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RandomIntTest, StaysInRangeAndCoversIt) {
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(RandomInt(-3), 0);
  EXPECT_EQ(RandomInt(1), 0);
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) {
    int v = RandomInt(10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    seen.insert(v);
  }
  // A uniform draw misses a given value 1000 times with probability 0.9^1000, so this does not
  // fail by chance.
  EXPECT_EQ(seen.size(), 10u);
}

}  // namespace
}  // namespace tavlib::common::utils
