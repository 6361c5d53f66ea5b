/*
 * Prints the port into a 128-byte buffer; longer text is cut off.
 */
#include "pkg/notify/texts.h"

#include <cstdio>

namespace notify {

std::string AddressBalloonText(int browser_port) {
  char buf[128];
  std::snprintf(buf, sizeof buf, kAddressBalloonFormat, browser_port);
  return buf;
}

}  // namespace notify
