#include "service/host/local_ip.h"

#include "platform/local_ip.h"

namespace service::host {

std::string GetLocalIp(const std::string& configured) {
  // A fixed address wins without looking at any interface.
  if (!configured.empty()) return configured;
  return platform::DetectLocalIp();
}

}  // namespace service::host
