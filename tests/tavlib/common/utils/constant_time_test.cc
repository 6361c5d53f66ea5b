#include "tavlib/common/utils/constant_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlib::common::utils {
namespace {

TEST(ConstantTimeEqualsTest, EqualOnlyForTheSameBytes) {
  struct Case {
    std::string presented;
    std::string secret;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"s3cret", "s3cret", true},
      {"", "", true},
      {"s3cre", "s3cret", false},    // a prefix
      {"s3cret!", "s3cret", false},  // a longer text that starts with the secret
      {"s3creT", "s3cret", false},   // last byte
      {"S3cret", "s3cret", false},   // first byte
      {"", "s3cret", false},
      {"x", "", false},
      {std::string("s3\0ret", 6), "s3cret", false},
      {std::string("s3cret\0", 7), "s3cret", false},  // a trailing NUL is a byte, not an end
      {"\xe4\xbb\xa4\xe7\x89\x8c", "\xe4\xbb\xa4\xe7\x89\x8c", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConstantTimeEquals(c.presented, c.secret), c.equal) << c.presented << " vs " << c.secret;
  }
}

}  // namespace
}  // namespace tavlib::common::utils
