/*
 * Builds a UUID string from 16 random bytes, passing a failed random read on to the caller instead
 * of an identifier.
 */
#include "tavlib/common/utils/uuid.h"

#include <array>

#include "platform/os_random.h"

namespace tavlib::common::utils {

Result<std::string> NewUUIDv4() {
  std::array<unsigned char, 16> b{};
  Status s = platform::OSRandomBytes(b.data(), b.size());
  if (!s.ok()) return s;
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give digit groups of 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace tavlib::common::utils
