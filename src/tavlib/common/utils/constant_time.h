#pragma once

#include <string_view>

namespace tavlib::common::utils {

// Whether `presented` equals `secret`, in a time that depends only on the
// length of `secret`: neither the position of the first difference nor the
// length of `presented` shows in how long it takes.
bool ConstantTimeEquals(std::string_view presented, std::string_view secret);

}  // namespace tavlib::common::utils
