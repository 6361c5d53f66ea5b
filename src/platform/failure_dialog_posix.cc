#include "platform/failure_dialog.h"

namespace platform {

// A POSIX service runs without a desktop: its failures are in its log.
void ShowFailureDialog(const std::string&) {}

}  // namespace platform
