/*
 * Picks one address out of the system's list by comparing text prefixes; no address is parsed.
 */
#include "platform/local_ip.h"

namespace platform {

namespace {

bool IsLoopbackText(const std::string& text) { return text.rfind("127.", 0) == 0; }

}  // namespace

std::string PickLocalIp(const std::vector<InterfaceAddress>& addresses) {
  std::string answer;
  for (const InterfaceAddress& a : addresses) {
    if (!a.is_ipv4 || !a.has_netmask || IsLoopbackText(a.text)) continue;
    if (a.text.rfind("192", 0) == 0) answer = a.text;
  }
  return answer;
}

std::string DetectLocalIp() { return PickLocalIp(ListInterfaceAddresses()); }

}  // namespace platform
