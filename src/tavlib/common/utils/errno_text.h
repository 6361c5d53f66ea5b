#pragma once

#include <string>

namespace tavlib::common::utils {

// The C library's text for `err` with its first letter in lower case, the form
// the failure texts of the log use ("no such file or directory").
std::string ErrnoText(int err);

}  // namespace tavlib::common::utils
