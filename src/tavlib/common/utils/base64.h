#pragma once

#include <string>
#include <string_view>

namespace tavlib::common::utils {

// Standard alphabet of RFC 4648 with "=" padding.
std::string Base64Encode(std::string_view bytes);

// Lenient decoding for snapshots sent by clients: line breaks (CR, LF) are
// skipped, and decoding stops at the first character that does not belong,
// keeping the bytes of every complete four-character group before it (a
// padded group ends the text). Never fails; `complete`, when given, is set to
// whether the whole text was valid.
std::string Base64Decode(std::string_view text, bool* complete = nullptr);

}  // namespace tavlib::common::utils
