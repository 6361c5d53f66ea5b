#include "tavlib/common/utils/decimal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavlib::common::utils {
namespace {

TEST(DecimalTest, RoundsToTheNearestHundredthOfTheExactValue) {
  struct Case {
    double in;
    double out;
  };
  const Case cases[] = {
      {1e9 / 1048576, 953.67},  // a disk of one thousand million bytes
      {512000, 512000},
      {409600, 409600},
      {0, 0},
      {1.005, 1.0},   // 1.005 is stored just below the half
      {2.675, 2.67},  // so is 2.675
      {0.125, 0.12},  // an exact half goes to the even digit
      {0.375, 0.38},
      {-1.234, -1.23},
      {102398.4999, 102398.5},
      {1e300, 1e300},
  };
  for (const auto& c : cases) EXPECT_EQ(Decimal(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavlib::common::utils
