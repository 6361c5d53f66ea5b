#pragma once

#include <string>
#include <vector>

namespace platform {

// One address of a network interface, as the system lists it.
struct InterfaceAddress {
  bool is_ipv4 = false;
  bool has_netmask = false;  // an address of an IP network, not a bare host entry
  std::string text;          // dotted decimal for IPv4
};

// The last IPv4, non-loopback address with a netmask whose text begins with
// "192"; "" when none. Only the text prefix counts, not the network.
std::string PickLocalIp(const std::vector<InterfaceAddress>& addresses);

// This computer's addresses in the system's order, whatever the interface state;
// empty when they cannot be listed.
std::vector<InterfaceAddress> ListInterfaceAddresses();

// PickLocalIp over ListInterfaceAddresses.
std::string DetectLocalIp();

}  // namespace platform
