/*
 * Gives the gethostname result as the only name, or an empty list on failure.
 */
#include "platform/computer_names.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace platform {

std::vector<std::string> ComputerNames() {
#ifdef HOST_NAME_MAX
  char name[HOST_NAME_MAX + 1] = {};
#else
  char name[256] = {};
#endif
  // The last byte is held back and stays zero, so the name is terminated even when cut.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
  return {std::string(name)};
}

}  // namespace platform
