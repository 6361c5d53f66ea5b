/*
 * Answers no, so a leading byte-order mark is not skipped.
 */
#include "platform/config_text.h"

namespace platform {

bool SkipsConfigByteOrderMark() { return false; }

}  // namespace platform
