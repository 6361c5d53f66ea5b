/*
 * Converts bytes to and from padded base64 text. The encoder turns three bytes at a time into four
 * characters and pads what is left over. The decoder looks characters up in a table built at
 * compile time, running a quick loop over clean blocks of four and a slower one that gathers a
 * group across line breaks and handles padding. Malformed text does not discard the result: the
 * bytes decoded up to that point are returned, and `complete` tells whether the whole text was
 * good.
 */
#include "tavlib/common/utils/base64.h"

#include <array>
#include <cstdint>

namespace tavlib::common::utils {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Valid values stop at 63, so the top bit is set only in this marker; the decoder's quick loop
// relies on that.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return t;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.push_back(kAlphabet[(v >> 6) & 0x3F]);
    out.push_back(kAlphabet[v & 0x3F]);
  }
  size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and "==", two give three and "=": "M" (0x4D) splits
  // into 19 and 16, hence "TQ==".
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64Decode(std::string_view text, bool* complete) {
  // Every four characters give at most three bytes: written in place, then cut to size.
  std::string out(text.size() / 4 * 3, '\0');
  char* w = out.data();
  std::array<char, 4> group{};
  size_t n = 0;  // characters gathered into the current group
  size_t i = 0;
  bool ok = true;
  while (i < text.size()) {
    if (n == 0) {
      // The common case, four valid characters in a row, without the group
      // bookkeeping (line breaks and padding are not valid characters).
      while (i + 4 <= text.size()) {
        uint8_t a = kDecode[static_cast<unsigned char>(text[i])];
        uint8_t b = kDecode[static_cast<unsigned char>(text[i + 1])];
        uint8_t c3 = kDecode[static_cast<unsigned char>(text[i + 2])];
        uint8_t d = kDecode[static_cast<unsigned char>(text[i + 3])];
        // One test covers all four characters. Leaving here does not move i, so the slower path
        // reads the same block again.
        if ((a | b | c3 | d) & 0x80) break;
        uint32_t v = static_cast<uint32_t>(a) << 18 | static_cast<uint32_t>(b) << 12 |
                     static_cast<uint32_t>(c3) << 6 | d;
        w[0] = static_cast<char>(v >> 16);
        w[1] = static_cast<char>(v >> 8);
        w[2] = static_cast<char>(v);
        w += 3;
        i += 4;
      }
      if (i >= text.size()) break;
    }
    char c = text[i++];
    // A line break may fall inside a group: "TW\nFu" still decodes to "Man".
    if (IsLineBreak(c)) continue;
    group[n++] = c;
    if (n < 4) continue;
    n = 0;
    uint8_t a = kDecode[static_cast<unsigned char>(group[0])];
    uint8_t b = kDecode[static_cast<unsigned char>(group[1])];
    uint8_t c3 = kDecode[static_cast<unsigned char>(group[2])];
    uint8_t d = kDecode[static_cast<unsigned char>(group[3])];
    // Even the shortest padded group needs two real characters to make one byte, so padding cannot
    // start earlier.
    if (a == kInvalid || b == kInvalid) {
      ok = false;
      break;
    }
    uint32_t v = static_cast<uint32_t>(a) << 18 | static_cast<uint32_t>(b) << 12;
    if (c3 != kInvalid && d != kInvalid) {
      v |= static_cast<uint32_t>(c3) << 6 | d;
      *w++ = static_cast<char>(v >> 16);
      *w++ = static_cast<char>(v >> 8);
      *w++ = static_cast<char>(v);
      continue;
    }
    // A padded group ends the data: "xx==" holds one byte, "xxx=" two.
    if (c3 == kInvalid && group[2] == '=' && group[3] == '=') {
      *w++ = static_cast<char>(v >> 16);
    } else if (c3 != kInvalid && group[3] == '=') {
      // "TWE=" gives "Ma". The lowest two bits of the third character belong to no byte and are
      // dropped without a check.
      v |= static_cast<uint32_t>(c3) << 6;
      *w++ = static_cast<char>(v >> 16);
      *w++ = static_cast<char>(v >> 8);
    } else {
      ok = false;
      break;
    }
    while (i < text.size() && IsLineBreak(text[i])) ++i;
    if (i < text.size()) ok = false;  // something after the padding
    break;
  }
  // "TWFuTQ" returns "Man" with `complete` false, because the last two characters never fill a
  // group.
  if (n != 0) ok = false;  // an incomplete last group is dropped
  if (complete) *complete = ok;
  // Line breaks, padding and dropped characters leave w short of the estimated size, so the unused
  // tail is cut off.
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

}  // namespace tavlib::common::utils
