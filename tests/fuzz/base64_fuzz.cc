// Any text through the base64 decoder, and any bytes through an encode and
// decode round trip, which must give the bytes back whole.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tavlib/common/utils/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavlib::common::utils;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool complete = false;
  std::string decoded = Base64Decode(input, &complete);
  if (decoded.size() > input.size()) std::abort();
  std::string encoded = Base64Encode(input);
  complete = false;
  if (Base64Decode(encoded, &complete) != input || !complete) std::abort();
  return 0;
}
