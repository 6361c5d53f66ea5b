/*
 * Fills the buffer in pieces, since BCryptGenRandom takes a 32-bit length and size_t may be wider.
 */
#include "platform/os_random.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>

namespace platform {

base::Status OSRandomBytes(void* buf, size_t len) {
  auto* out = static_cast<unsigned char*>(buf);
  while (len > 0) {
    // At most 256 MiB a call: 600 MiB goes as 256, 256 and 88.
    ULONG chunk = len > 0x10000000 ? 0x10000000 : static_cast<ULONG>(len);
    NTSTATUS rc = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (rc < 0) return base::Status::Error("BCryptGenRandom: status " + std::to_string(static_cast<unsigned long>(rc)));
    out += chunk;
    len -= chunk;
  }
  return base::Status::OK();
}

}  // namespace platform
