/*
 * Checks that a configured address comes back character for character, leading space included, and
 * that an empty one yields whatever platform::DetectLocalIp finds.
 */
#include "service/host/local_ip.h"

#include <gtest/gtest.h>

#include "platform/local_ip.h"

namespace service::host {
namespace {

TEST(GetLocalIpTest, ConfiguredAddressWinsUnchanged) {
  EXPECT_EQ(GetLocalIp("10.0.0.5"), "10.0.0.5");
  EXPECT_EQ(GetLocalIp(" 10.0.0.5"), " 10.0.0.5");
}

TEST(GetLocalIpTest, EmptyConfigurationFallsBackToTheInterfaces) {
  EXPECT_EQ(GetLocalIp(""), platform::DetectLocalIp());
}

}  // namespace
}  // namespace service::host
