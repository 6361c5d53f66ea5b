/*
 * Pins the helpers that join camera names and strip spaces, as inputs with their expected outputs.
 * Cameras wraps plain names in DTOs because JoinCameraNames takes image DTOs.
 */
#include "service/quellin_image/entry_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace service::quellin_image {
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

// A later name is looked up in the text joined so far, so order matters: cam10 then cam1 gives
// cam10, as cam1 occurs inside it, while cam1 then cam10 keeps both. An empty later name is
// contained in any text and adds nothing.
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
}  // namespace service::quellin_image
