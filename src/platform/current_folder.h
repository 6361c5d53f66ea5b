#pragma once

#include <string>

namespace platform {

// The process's working folder as UTF-8 text ("." when it cannot be read);
// on Windows read through the wide-character call, whatever the ANSI code page.
std::string CurrentFolder();

}  // namespace platform
