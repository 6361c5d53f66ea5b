#pragma once

#include <string>

namespace support {

// The UTC date `days` days from today, as yyyy-MM-dd.
std::string DateFromToday(int days);

}  // namespace support
