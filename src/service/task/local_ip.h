#pragma once

#include <string>

namespace service::task {

// This computer's IPv4 address as text: the configured LocalIp when set,
// otherwise the detected one (possibly ""). Stateless; safe from any thread.
std::string GetLocalIp();

// The rule behind GetLocalIp with the configured value given.
std::string GetLocalIp(const std::string& configured);

}  // namespace service::task
