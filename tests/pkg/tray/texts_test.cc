/*
 * Checks the address balloon's text for an ordinary port and for 0, which is printed unchanged.
 */
#include "pkg/tray/texts.h"

#include <gtest/gtest.h>

namespace pkg::tray {
namespace {

TEST(AddressBalloonText, ShowsTheBrowserPortInDecimal) {
  EXPECT_EQ(AddressBalloonText(8081), "浏览器访问：http://127.0.0.1:8081");
  EXPECT_EQ(AddressBalloonText(0), "浏览器访问：http://127.0.0.1:0");
}

}  // namespace
}  // namespace pkg::tray
