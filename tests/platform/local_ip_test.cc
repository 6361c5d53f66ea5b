/*
 * Checks how one address is chosen among a machine's interfaces, first on hand-made lists given to
 * PickLocalIp, then on the real list and DetectLocalIp. The cases pin the rule: the last IPv4
 * address that has a netmask and whose text begins with 192, or an empty string if there is none.
 */
#include "platform/local_ip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

InterfaceAddress V4(std::string text, bool netmask = true) { return {true, netmask, std::move(text)}; }
InterfaceAddress V6(std::string text) { return {false, true, std::move(text)}; }

TEST(PickLocalIpTest, KeepsTheLastMatchingAddress) {
  struct Case {
    const char* name;
    std::vector<InterfaceAddress> addresses;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"none listed", {}, ""},
      {"virtual adapter listed later wins", {V4("192.168.1.20"), V4("192.168.56.1")}, "192.168.56.1"},
      {"later non-matching address does not undo", {V4("192.168.1.20"), V4("10.0.0.1")}, "192.168.1.20"},
      {"private ranges other than 192 never match", {V4("10.1.2.3"), V4("172.16.0.5"), V4("127.0.0.1")}, ""},
      {"text prefix only, not the network", {V4("192.0.2.7")}, "192.0.2.7"},
      {"IPv6 alone never matches", {V6("fe80::1"), V6("::1")}, ""},
      {"address without netmask skipped", {V4("192.168.9.9", false)}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PickLocalIp(c.addresses), c.want) << c.name;
  }
}

TEST(ListInterfaceAddressesTest, LoopbackIsListedButNeverPicked) {
  const std::vector<InterfaceAddress> all = ListInterfaceAddresses();
  bool saw_loopback = false;
  for (const InterfaceAddress& a : all) saw_loopback |= a.is_ipv4 && a.text == "127.0.0.1";
  EXPECT_TRUE(saw_loopback);
  const std::string picked = DetectLocalIp();
  // rfind from position 0 can match only at the start, so this is a prefix test. Empty is accepted
  // because the machine may have no such address.
  EXPECT_TRUE(picked.empty() || picked.rfind("192", 0) == 0) << picked;
}

}  // namespace
}  // namespace platform
