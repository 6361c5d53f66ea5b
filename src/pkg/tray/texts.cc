/*
 * In UTF-8, 35 fixed bytes plus at most 11 for the port fit the buffer.
 */
#include "pkg/tray/texts.h"

#include <cstdio>

namespace pkg::tray {

std::string AddressBalloonText(int browser_port) {
  char buf[128];
  std::snprintf(buf, sizeof buf, kAddressBalloonFormat, browser_port);
  return buf;
}

}  // namespace pkg::tray
