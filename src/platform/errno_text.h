#pragma once

#include <string>

namespace platform {

// The C library's text for `err` with its first letter in lower case, the form
// the failure texts of the log use ("no such file or directory").
std::string ErrnoText(int err);

}  // namespace platform
