#include "service/snapshots/entry_text.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace service::snapshots {
namespace {

std::vector<dto::ImagesDTO> Cameras(const std::vector<std::string>& names) {
  std::vector<dto::ImagesDTO> images;
  for (const auto& n : names) {
    dto::ImagesDTO image;
    image.CameraName = n;
    images.push_back(image);
  }
  return images;
}

TEST(EntryTextTest, JoinsCameraNamesSkippingAnyAlreadyContained) {
  struct Case {
    std::vector<std::string> names;
    std::string joined;
  } cases[] = {
      {{}, ""},
      {{"cam1", "cam2", "cam1"}, "cam1,cam2"},
      {{"cam10", "cam1"}, "cam10"},
      {{"cam1", "cam10"}, "cam1,cam10"},
      {{"", "cam2"}, ",cam2"},
      {{"cam2", ""}, "cam2"},
      {{"a,b", "b"}, "a,b"},
      {{"前门", "后门", "前门"}, "前门,后门"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinCameraNames(Cameras(c.names)), c.joined) << ::testing::PrintToString(c.names);
}

// The rule, written as plainly as it reads: a later name is appended unless
// it occurs as a substring of the text built so far.
std::string PlainJoin(const std::vector<std::string>& names) {
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i == 0) {
      joined = names[i];
    } else if (joined.find(names[i]) == std::string::npos) {
      joined += "," + names[i];
    }
  }
  return joined;
}

// Substrings across a comma, inside a longer name, of every length around the
// join's short/long boundary (8 bytes), against the plain rule.
TEST(EntryTextTest, JoinFollowsTheSubstringRuleForEveryShapeOfName) {
  struct Case {
    std::vector<std::string> names;
    std::string joined;
  } cases[] = {
      {{"abcdefgh", "cdefg"}, "abcdefgh"},
      {{"abcdefgh", "bcdefghi"}, "abcdefgh,bcdefghi"},
      {{"abcdefg", "fg,abcdefg"}, "abcdefg,fg,abcdefg"},
      {{"abcd", "efgh", "cd,ef"}, "abcd,efgh"},
      {{"abcdefgh", "ijklmnop", "efgh,ijklm"}, "abcdefgh,ijklmnop"},
      {{"x", ",", "x,"}, "x,,"},
      {{"0123456789", "23456789"}, "0123456789"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinCameraNames(Cameras(c.names)), c.joined) << ::testing::PrintToString(c.names);
    EXPECT_EQ(PlainJoin(c.names), c.joined) << ::testing::PrintToString(c.names);
  }
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> names(next() % 10);
    for (auto& n : names)
      for (size_t len = next() % 14; len > 0; --len) n += "ab,"[next() % 3];
    ASSERT_EQ(JoinCameraNames(Cameras(names)), PlainJoin(names)) << ::testing::PrintToString(names);
  }
}

// 5,000 distinct names of 2,000 characters: all are kept, in order. (The
// plain rule takes tens of seconds here: each test scans the growing text.)
TEST(EntryTextTest, ManyLongDistinctNamesAreJoined) {
  std::vector<std::string> names(5000);
  uint32_t seed = 99;
  for (auto& n : names) {
    n.resize(2000);
    for (char& ch : n) ch = static_cast<char>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
  }
  std::string joined = JoinCameraNames(Cameras(names));
  ASSERT_EQ(joined.size(), 5000u * 2001 - 1);
  EXPECT_EQ(joined.substr(0, 2000), names[0]);
  EXPECT_EQ(joined.substr(joined.size() - 2000), names.back());
}

TEST(EntryTextTest, TrimsAndRemovesOnlyPlainSpaces) {
  EXPECT_EQ(TrimSpaces("  gate 3  "), "gate 3");
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_EQ(TrimSpaces("\tgate\n"), "\tgate\n");
  EXPECT_EQ(TrimSpaces("\xE3\x80\x80gate"), "\xE3\x80\x80gate");  // ideographic space stays
  EXPECT_EQ(RemoveSpaces(" 12 34 "), "1234");
  EXPECT_EQ(RemoveSpaces("front door"), "frontdoor");
  EXPECT_EQ(RemoveSpaces("a\tb"), "a\tb");
}

}  // namespace
}  // namespace service::snapshots
