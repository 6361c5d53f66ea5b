/*
 * Asks getcwd, with "." for a failure or a path over 4095 bytes.
 */
#include "platform/current_folder.h"

#include <unistd.h>

namespace platform {

std::string CurrentFolder() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

}  // namespace platform
