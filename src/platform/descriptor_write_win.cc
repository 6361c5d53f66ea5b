#include "platform/descriptor_write.h"

#include <cstdio>

namespace platform {

// The C runtime's descriptors write through stdio here: one fwrite per line,
// and stdio's stream lock keeps concurrent lines whole.
void WriteStdoutLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
