/*
 * Checks thumbnails from the scaling of JPEG bytes in memory up to the file kept on disk. MakeJPEG
 * produces the sources and SizeOf reads the dimensions of a result from its header. The later
 * tests fix which image names are accepted and where the thumbnail folder lies, and the last one
 * joins these parts through EnsureThumbnail on a temporary image folder.
 */
#include "service/snapshots/thumbnail.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "platform/files.h"
#include "support/jpeg_writer.h"
#include "support/temp_dir.h"

namespace service::snapshots {
namespace {

namespace fs = std::filesystem;

// A JPEG of `width` x `height` in a colour gradient, made with the same library.
std::string MakeJPEG(int width, int height) {
  return support::EncodeJPEG(width, height, 90, [&](int y, unsigned char* row) {
    for (int x = 0; x < width; ++x) {
      // x is below width, so the value stays under 255: the last column of 320 gives 319 * 255 /
      // 320 = 254.
      row[x * 3] = static_cast<unsigned char>(x * 255 / width);
      row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / height);
      row[x * 3 + 2] = static_cast<unsigned char>((x ^ y) & 0xff);
    }
  });
}

// Width and height from a JPEG's header.
std::pair<int, int> SizeOf(const std::string& jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  // Must be set before jpeg_create_decompress, which reports errors through it. The standard
  // handler ends the process on a fatal error, so the bytes passed in need a readable header.
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  // Both fields are filled in by jpeg_read_header, so no pixels need decoding.
  std::pair<int, int> size{static_cast<int>(d.image_width), static_cast<int>(d.image_height)};
  jpeg_destroy_decompress(&d);
  return size;
}

TEST(ThumbnailTest, ScalesByThePowerOfTwoThatKeepsTheMinimumWidth) {
  struct Case {
    int width, height, want_width, want_height;
  };
  // The expected sizes fit halving while the width stays at 160 or more: 1920 / 8 = 240, 640 / 4 =
  // 160 and 320 / 2 = 160. Half of 200 would be 100, so that image keeps its size, as does the one
  // already narrower.
  for (const Case& c : {Case{1920, 1080, 240, 135}, Case{640, 360, 160, 90}, Case{320, 240, 160, 120},
                        Case{200, 100, 200, 100}, Case{100, 80, 100, 80}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string source = MakeJPEG(c.width, c.height);
    auto small = ScaledJPEG(source);
    ASSERT_TRUE(small.ok()) << small.message();
    EXPECT_EQ(SizeOf(*small), std::make_pair(c.want_width, c.want_height));
    // From 640 up, each side shrinks at least fourfold, so the bytes must fall below a quarter.
    // The smaller sources shrink less or not at all.
    if (c.width >= 640) {
      EXPECT_LT(small->size() * 4, source.size());
    }
  }
}

TEST(ThumbnailTest, WhatIsNotAWholeJPEGFailsWithTheDecodersReason) {
  const std::string jpeg = MakeJPEG(320, 240);
  // No bytes, bytes that are no JPEG, and a real JPEG cut off after 200 bytes, which begins
  // correctly but is not whole.
  for (const std::string& bad : {std::string(), std::string("not a picture"), jpeg.substr(0, 200)}) {
    auto small = ScaledJPEG(bad);
    EXPECT_FALSE(small.ok());
    EXPECT_NE(small.message().find("decode"), std::string::npos) << small.message();
  }
}

TEST(ThumbnailTest, AHeaderClaimingHugeDimensionsIsRefusedBeforeDecoding) {
  std::string jpeg = MakeJPEG(64, 48);
  // FF C0 opens the baseline frame header. Two marker bytes, two of length and one of precision
  // come first, which puts the height at offset 5 and the width at offset 7.
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 5, sof + 7}) {  // height, then width: 65,000 each
    // High byte first: 0xFDE8 is 253 * 256 + 232 = 65,000. Only the header changes; the image data
    // is still that of 64 x 48.
    jpeg[at] = static_cast<char>(0xFD);
    jpeg[at + 1] = static_cast<char>(0xE8);
  }
  auto small = ScaledJPEG(jpeg);
  ASSERT_FALSE(small.ok());
  EXPECT_NE(small.message().find("too large"), std::string::npos) << small.message();
}

TEST(ThumbnailTest, OnlyNamesOfOneDayFolderAndAJPEGFile) {
  for (const char* good : {"/20240309/1653271532483920.jpeg", "/20240309/entry-44-0.jpeg", "/day/a_b.jpg"}) {
    EXPECT_TRUE(IsThumbnailName(good)) << good;
  }
  // An accepted name is appended to a folder path, so a parent step or a second folder level would
  // lead outside the one-folder layout.
  for (const char* bad : {"", "/", "/20240309/", "/a.jpeg", "/20240309/x.png", "/../secret/x.jpeg",
                          "/20240309/../x.jpeg", "/2024/03/x.jpeg", "/.hidden/x.jpeg", "/20240309/.x.jpeg",
                          "/20240309/a b.jpeg", "20240309/x.jpeg", "/20240309/x.jpeg\\"}) {
    EXPECT_FALSE(IsThumbnailName(bad)) << bad;
  }
}

TEST(ThumbnailTest, FolderBesideTheImageFolder) {
  EXPECT_EQ(ThumbnailFolder("./images"), "./images.thumbs");
  // The trailing slash is dropped first; otherwise the result would be ./images/.thumbs, inside
  // the image folder.
  EXPECT_EQ(ThumbnailFolder("./images/"), "./images.thumbs");
  EXPECT_EQ(ThumbnailPath("/srv/img", "/20240309/a.jpeg"), "/srv/img.thumbs/20240309/a.jpeg");
}

TEST(ThumbnailTest, MadeOnceAndKept) {
  support::TempDir dir;
  const std::string images = dir / "images";
  fs::create_directories(images + "/20240309");
  support::WriteFile(images + "/20240309/a.jpeg", MakeJPEG(1280, 720));
  support::WriteFile(images + "/20240309/broken.jpeg", "no jpeg");

  ASSERT_TRUE(EnsureThumbnail(images, "/20240309/a.jpeg").ok());
  const std::string thumb = ThumbnailPath(images, "/20240309/a.jpeg");
  auto made = platform::ReadWholeFile(thumb);
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(SizeOf(*made), std::make_pair(160, 90));
  // An existing thumbnail is not made again.
  support::WriteFile(thumb, "kept");
  ASSERT_TRUE(EnsureThumbnail(images, "/20240309/a.jpeg").ok());
  // The text "kept" is no JPEG, so making the thumbnail again would have replaced it.
  EXPECT_EQ(*platform::ReadWholeFile(thumb), "kept");

  EXPECT_FALSE(EnsureThumbnail(images, "/20240309/broken.jpeg").ok());
  EXPECT_FALSE(EnsureThumbnail(images, "/20240309/missing.jpeg").ok());
  // This path does lead to the existing a.jpeg, so the refusal comes from the form of the name and
  // not from a missing file.
  EXPECT_FALSE(EnsureThumbnail(images, "/../images/20240309/a.jpeg").ok());
  // Nothing half-written is left behind by the failures.
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(ThumbnailFolder(images))) {
    if (e.is_regular_file()) left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"a.jpeg"});
}

}  // namespace
}  // namespace service::snapshots
