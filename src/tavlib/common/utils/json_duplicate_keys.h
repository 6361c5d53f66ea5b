#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavlib::common::utils {

// The keys that occur more than once in one object of the first JSON value
// of `text` when letter case is ignored but written differently ("ApiToken"
// and "apitoken"): one entry per such group, its spellings in order of
// appearance joined by ", ", nested keys prefixed with their parents'
// ("Url.QuellinUrl, Url.quellinurl"). Empty when `text` does not parse.
std::vector<std::string> KeysDifferingOnlyInCase(std::string_view text);

}  // namespace tavlib::common::utils
