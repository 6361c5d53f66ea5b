#include "tavlib/common/utils/constant_time.h"

#include <cstddef>

namespace tavlib::common::utils {

bool ConstantTimeEquals(std::string_view presented, std::string_view secret) {
  // Every byte of the secret is visited whatever `presented` holds; a length
  // difference is folded into the same accumulator instead of returning early.
  volatile unsigned char diff = presented.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < secret.size(); ++i) {
    unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    diff = static_cast<unsigned char>(diff | (p ^ static_cast<unsigned char>(secret[i])));
  }
  return diff == 0;
}

}  // namespace tavlib::common::utils
