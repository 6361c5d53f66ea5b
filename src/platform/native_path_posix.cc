/*
 * Returns the path unchanged, since "/" is the separator here.
 */
#include "platform/native_path.h"

namespace platform {

std::string NativePath(std::string path) { return path; }

}  // namespace platform
