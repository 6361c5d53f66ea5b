/*
 * Tests the Base64 encoder on known pairs, the round trip of binary data, and how the decoder
 * treats faulty text. The decoder returns the bytes of the groups before the first fault and
 * reports through its second argument whether the whole text was good.
 */
#include "tavlib/common/utils/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace tavlib::common::utils {
namespace {

TEST(Base64Test, EncodesWithPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
}

TEST(Base64Test, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The lengths cover each remainder of division by 3, and so each padding: 255 bytes need none,
  // 256 end in "==", 2 end in "=".
  for (size_t len : {0u, 1u, 2u, 3u, 255u, 256u}) {
    std::string part = all.substr(0, len);
    bool complete = false;
    EXPECT_EQ(Base64Decode(Base64Encode(part), &complete), part);
    EXPECT_TRUE(complete) << len;
  }
}

TEST(Base64Test, DecodesLenientlyUpToFirstFault) {
  struct Case {
    const char* name;
    std::string in, out;
    bool complete;
  } cases[] = {
      {"line breaks skipped", "Zm9v\r\nYm\nFy\n", "foobar", true},
      {"padding split by a break", "Zm9vYg=\n=", "foob", true},
      {"break inside a group, whole groups after it", "Zm9vY\nmFyZm9vYmFy", "foobarfoobar", true},
      {"cut inside a group", "Zm9vYmF", "foo", false},
      {"invalid character", "Zm9vY*Fy", "foo", false},
      {"space is invalid", "Zm9v Ym Fy", "foo", false},
      {"url alphabet refused", "Zm9v-_8A", "foo", false},
      {"garbage after padding keeps the padded group", "Zm8=Zm9v", "fo", false},
      {"misplaced padding", "Zm9vZ===", "foo", false},
      {"one padding char short", "Zm9vYg=", "foo", false},
      {"nothing valid", "!!!!", "", false},
      {"empty", "", "", true},
  };
  for (const auto& c : cases) {
    // Preset to the opposite of the expected value, so the check fails if the decoder leaves the
    // flag unwritten.
    bool complete = !c.complete;
    EXPECT_EQ(Base64Decode(c.in, &complete), c.out) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
  }
}

}  // namespace
}  // namespace tavlib::common::utils
