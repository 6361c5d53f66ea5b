/*
 * Returns the process's working directory, or "." when getcwd fails, as it does for a path too
 * long for the buffer.
 */
#include "tavlib/common/utils/current_folder.h"

#include <unistd.h>

namespace tavlib::common::utils {

std::string CurrentFolder() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

}  // namespace tavlib::common::utils
