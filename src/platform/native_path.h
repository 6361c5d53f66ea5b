#pragma once

#include <string>

namespace platform {

// `path` with the system's own folder separator throughout (on Windows every
// "/" becomes "\"), for paths shown to people: in the log and on screen.
std::string NativePath(std::string path);

}  // namespace platform
