#pragma once

#include <string>

namespace service::host {

// How clients on the shop's network reach this service, as configured.
struct LocalEndpoint {
  std::string LocalIp;  // empty: the address is detected
  std::string Port;     // decimal digits
};

// This computer's IPv4 address as text: `configured` when set, otherwise the
// detected one (possibly ""). Stateless; safe from any thread.
std::string GetLocalIp(const std::string& configured);

}  // namespace service::host
