#pragma once

#include <string_view>

namespace tavlib::common::utils {

// True when `text`, without leading and trailing spaces, is a dotted IPv4
// address: four decimal numbers without leading zeros, the first 1-255, the
// others 0-255.
bool CheckIP(std::string_view text);

// `text` without leading and trailing space characters (blanks only).
std::string_view TrimBlanks(std::string_view text);

}  // namespace tavlib::common::utils
