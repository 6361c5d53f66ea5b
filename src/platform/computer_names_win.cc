/*
 * Asks GetComputerNameExW for six forms of the name in turn and collects the UTF-8 results,
 * leaving out those that fail or are empty.
 */
#include "platform/computer_names.h"

#include <windows.h>

#include "platform/win_text.h"

namespace platform {

namespace {

// One form of the computer's name; "" when the system has none.
std::string NameOf(COMPUTER_NAME_FORMAT format) {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 256] = {};
  DWORD size = static_cast<DWORD>(sizeof buf / sizeof buf[0]);
  if (!GetComputerNameExW(format, buf, &size)) return {};
  // On success size is the length without the terminating null, so the view covers just the name.
  return WideToUtf8(std::wstring_view(buf, size));
}

}  // namespace

std::vector<std::string> ComputerNames() {
  std::vector<std::string> out;
  for (COMPUTER_NAME_FORMAT f : {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified,
                                 ComputerNamePhysicalNetBIOS, ComputerNamePhysicalDnsHostname,
                                 ComputerNamePhysicalDnsFullyQualified}) {
    std::string name = NameOf(f);
    // Forms that are spelled alike are all kept, so the list may hold duplicates.
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace platform
