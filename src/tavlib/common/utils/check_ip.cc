/*
 * Validates a dotted IPv4 address in one left-to-right pass over the trimmed text, without copying
 * it.
 */
#include "tavlib/common/utils/check_ip.h"

namespace tavlib::common::utils {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool CheckIP(std::string_view text) {
  text = TrimBlanks(text);
  int part = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    size_t len = i - start;
    // The cap of three digits also keeps `value` at 999 or less, so it cannot overflow before the
    // 255 check.
    if (len == 0 || len > 3) return false;
    if (len > 1 && text[start] == '0') return false;
    int value = 0;
    for (size_t k = start; k < i; ++k) value = value * 10 + (text[k] - '0');
    if (value > 255) return false;
    if (part == 0 && value == 0) return false;
    ++part;
    if (part == 4) return i == text.size();
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
}

}  // namespace tavlib::common::utils
