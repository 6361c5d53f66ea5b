#include "platform/descriptor_write.h"

#include <unistd.h>

namespace platform {

// Straight to the descriptor: a whole line at a time without the stream lock
// that every request thread would queue on.
void WriteStdoutLine(std::string_view line) { (void)WriteAll(STDOUT_FILENO, line); }

}  // namespace platform
