#include "service/task/local_ip.h"

#include "platform/local_ip.h"

namespace service::task {

std::string GetLocalIp(const std::string& configured) {
  // A fixed address wins without looking at any interface.
  if (!configured.empty()) return configured;
  return platform::DetectLocalIp();
}

// Until the configuration record is in the tree the detected address is used.
std::string GetLocalIp() { return GetLocalIp(std::string()); }

}  // namespace service::task
