#pragma once

#include <string>
#include <string_view>

namespace tavlib::common::utils {

// Escapes text for use inside a URL query component: letters, digits and
// "-_.~" stay, a space becomes "+", every other byte becomes %XX (upper-case hex).
std::string QueryEscape(std::string_view s);

}  // namespace tavlib::common::utils
