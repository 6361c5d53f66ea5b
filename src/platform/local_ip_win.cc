/*
 * Asks GetAdaptersAddresses for the adapters in one buffer, then walks the unicast and anycast
 * lists of each, with AddressText turning socket addresses into text. An address that AddressText
 * refuses is left out and the walk goes on, while a failed query gives an empty list.
 */
#include "platform/local_ip.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "iphlpapi.lib")
#pragma comment(lib, "ws2_32.lib")
#endif

namespace platform {

namespace {

// Writes to `out` only after inet_ntop has succeeded, and leaves has_netmask to the caller, since
// a socket address does not tell it.
bool AddressText(const SOCKET_ADDRESS& sa, InterfaceAddress* out) {
  if (sa.lpSockaddr == nullptr) return false;
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa.lpSockaddr->sa_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(sa.lpSockaddr);
    if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) == nullptr) return false;
    out->is_ipv4 = true;
  } else if (sa.lpSockaddr->sa_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa.lpSockaddr);
    if (IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr)) {
      if (inet_ntop(AF_INET, &sin6->sin6_addr.s6_addr[12], buf, sizeof buf) == nullptr) return false;
      out->is_ipv4 = true;
    } else if (inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof buf) == nullptr) {
      return false;
    }
  } else {
    return false;
  }
  out->text = buf;
  return true;
}

}  // namespace

std::vector<InterfaceAddress> ListInterfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ULONG size = 15 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // A buffer that is too small is retried with the size the call wrote back. That size can grow
  // again between two calls, as when an adapter appears, hence up to three attempts. `rc` starts
  // as an overflow so that the first one runs.
  for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  // Every adapter, whatever its state; unicast addresses carry their on-link
  // prefix, anycast ones do not.
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    // These lists point into `buffer`, which must stay alive and unresized during the walk.
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      InterfaceAddress ia;
      ia.has_netmask = true;
      if (AddressText(u->Address, &ia)) out.push_back(std::move(ia));
    }
    for (auto* any = a->FirstAnycastAddress; any != nullptr; any = any->Next) {
      InterfaceAddress ia;
      ia.has_netmask = false;
      if (AddressText(any->Address, &ia)) out.push_back(std::move(ia));
    }
  }
  return out;
}

}  // namespace platform
