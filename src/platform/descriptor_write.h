#pragma once

#include <string_view>

namespace platform {

// Writes all of `data` to the open descriptor `fd`, going on after
// interrupted writes; false when a write fails (errno says why).
bool WriteAll(int fd, std::string_view data);

// One whole line on standard output, as one write: lines of concurrent
// threads never interleave. A failed write is dropped.
void WriteStdoutLine(std::string_view line);

}  // namespace platform
