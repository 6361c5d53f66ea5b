/*
 * Lowers the first letter of strerror's text unless another capital follows.
 */
#include "platform/errno_text.h"

#include <cstring>

namespace platform {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // A text that starts with two capitals, such as "RPC", stays as it is.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace platform
