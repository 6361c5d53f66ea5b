/*
 * Checks QueryEscape with a table: letters, digits and "-_.~" stay, a space becomes "+", and the
 * other bytes tried become "%" with two upper-case hex digits, so UTF-8 text is escaped byte by
 * byte.
 */
#include "tavlib/common/utils/url.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlib::common::utils {
namespace {

TEST(QueryEscapeTest, EscapesEverythingButUnreservedBytes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"青岚", "%E9%9D%92%E5%B2%9A"},
      {"a b+c", "a+b%2Bc"},
      {"x=1&y=/?#%", "x%3D1%26y%3D%2F%3F%23%25"},
      {"\r\n;\"'", "%0D%0A%3B%22%27"},
      {std::string("\x00\xff", 2), "%00%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(QueryEscape(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tavlib::common::utils
