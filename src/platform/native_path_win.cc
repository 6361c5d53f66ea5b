/*
 * Rewrites its own copy of the path, so the caller's string stays unchanged.
 */
#include "platform/native_path.h"

#include <algorithm>

namespace platform {

std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace platform
