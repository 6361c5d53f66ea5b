/*
 * Walks the linked list from getifaddrs once and turns its IPv4 and IPv6 entries into
 * InterfaceAddress values, in the order they come. An entry with no address, of another family or
 * that inet_ntop cannot write is skipped, so it does not end the listing.
 */
#include "platform/local_ip.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace platform {

namespace {

struct IfaddrsFree {
  void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

}  // namespace

std::vector<InterfaceAddress> ListInterfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return out;
  // freeifaddrs takes the head and frees the whole list, so the walk below uses plain pointers
  // that own nothing.
  std::unique_ptr<ifaddrs, IfaddrsFree> list(raw);
  for (ifaddrs* it = list.get(); it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) continue;
    InterfaceAddress a;
    a.has_netmask = it->ifa_netmask != nullptr;
    if (it->ifa_addr->sa_family == AF_INET) {
      a.is_ipv4 = true;
      char buf[INET_ADDRSTRLEN] = {};
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) == nullptr) continue;
      a.text = buf;
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      char buf[INET6_ADDRSTRLEN] = {};
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      if (IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr)) {
        // An IPv4 address in IPv6 clothing still counts as IPv4.
        a.is_ipv4 = true;
        if (inet_ntop(AF_INET, &sin6->sin6_addr.s6_addr[12], buf, sizeof buf) == nullptr) continue;
      } else if (inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof buf) == nullptr) {
        continue;
      }
      a.text = buf;
    } else {
      continue;  // link-layer entries carry no IP address
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace platform
