/*
 * Runs CheckIP over a table of accepted and refused texts.
 */
#include "tavlib/common/utils/check_ip.h"

#include <gtest/gtest.h>

namespace tavlib::common::utils {
namespace {

// Spaces around the address are accepted but a tab is not; a part may not exceed 255 or have a
// leading zero, and the first may not be 0, though later ones may.
TEST(CheckIPTest, AcceptsDottedQuadsOnly) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"10.0.0.1", true},      {" 10.0.0.1 ", true},   {"1.0.0.0", true},    {"255.255.255.255", true},
      {"192.168.1.100", true}, {"0.1.2.3", false},     {"01.2.3.4", false},  {"1.02.3.4", false},
      {"256.1.1.1", false},    {"1.2.3.256", false},   {"1.2.3", false},     {"1.2.3.4.5", false},
      {"", false},             {"1.2.3.4 x", false},   {"\t1.2.3.4", false}, {"1..2.3", false},
      {"1.2.3.", false},       {"+1.2.3.4", false},    {"1.2.3.00", false},  {"1234.1.1.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckIP(c.text), c.ok) << "'" << c.text << "'";
}

}  // namespace
}  // namespace tavlib::common::utils
