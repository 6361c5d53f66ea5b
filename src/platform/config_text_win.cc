/*
 * Answers yes, so a leading byte-order mark is skipped.
 */
#include "platform/config_text.h"

namespace platform {

bool SkipsConfigByteOrderMark() { return true; }

}  // namespace platform
