/*
 * Writes small Base64 images into temporary folders and checks what lands on disk: the path, the
 * bytes, the permission bits and the refusal when the folder is missing. The returned Path starts
 * with a slash and is relative to the image folder, so the tests put dir.path() in front of it to
 * reach the file.
 */
#include "service/quellin_image/write_file.h"

#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tavlib/common/utils/base64.h"

namespace service::quellin_image {
namespace {

using support::ReadFile;
using support::TempDir;

mode_t ModeOf(const std::string& path) {
  // Zeroed first, so a failed stat is reported and then yields mode 0.
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the process umask for one test.
class ScopedUmask {
 public:
  // umask returns the old mask while setting the new one. The destructor restores it even when an
  // ASSERT leaves the test early.
  explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(WriteFileTest, StoresDecodedBytesUnderTodaysFolderWithTimeAndSixDigits) {
  TempDir dir;
  // The explicit length keeps the zero bytes; without it the string would end after four bytes.
  const std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  // The clock is read on both sides of the call, so a second or a midnight passing meanwhile does
  // not fail the test.
  std::time_t before = std::time(nullptr);
  WriteFileResult r = WriteFileIn(dir.path(), tavlib::common::utils::Base64Encode(bytes), "jpeg");
  std::time_t after = std::time(nullptr);
  ASSERT_TRUE(r.Ok);

  std::smatch m;
  // The last six digits are the number and those before them the seconds: 1700000000123456 splits
  // into 1700000000 and 123456.
  ASSERT_TRUE(std::regex_match(r.Path, m, std::regex(R"(/(\d{8})/([1-9]\d*)(\d{6})\.jpeg)"))) << r.Path;
  EXPECT_TRUE(m[1] == DayFolderName(before) || m[1] == DayFolderName(after));
  long long seconds = std::stoll(m[2]);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  int number = std::stoi(m[3]);
  EXPECT_GE(number, 100000);
  EXPECT_LE(number, 999998);
  EXPECT_EQ(ReadFile(dir.path() + r.Path), bytes);
}

TEST(WriteFileTest, FolderAndFileModesFollowTheUmask) {
  struct Case {
    mode_t umask, folder, file;
  } cases[] = {{0, 0777, 0666}, {022, 0755, 0644}, {077, 0700, 0600}};
  for (const auto& c : cases) {
    TempDir dir;
    // Declared after dir, so the old mask is back before dir is removed.
    ScopedUmask mask(c.umask);
    WriteFileResult r = WriteFileIn(dir.path(), "Zm9v", "jpeg");
    ASSERT_TRUE(r.Ok);
    std::string folder = dir.path() + r.Path.substr(0, r.Path.rfind('/'));
    EXPECT_EQ(ModeOf(folder), c.folder) << std::oct << c.umask;
    EXPECT_EQ(ModeOf(dir.path() + r.Path), c.file) << std::oct << c.umask;
  }
}

TEST(WriteFileTest, ReusesTheDayFolderAndNeverReusesAName) {
  TempDir dir;
  WriteFileResult a = WriteFileIn(dir.path(), "YQ==", "jpeg");
  WriteFileResult b = WriteFileIn(dir.path(), "Yg==", "jpeg");
  ASSERT_TRUE(a.Ok && b.Ok);
  EXPECT_NE(a.Path, b.Path);
  EXPECT_EQ(ReadFile(dir.path() + a.Path), "a");
  EXPECT_EQ(ReadFile(dir.path() + b.Path), "b");
}

TEST(WriteFileTest, MissingImageFolderFailsWithoutCreatingIt) {
  TempDir dir;
  const std::string missing = dir / "no-such-folder";
  WriteFileResult r = WriteFileIn(missing, "Zm9v", "jpeg");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Path, "");
  EXPECT_FALSE(support::FileExists(missing));
  EXPECT_FALSE(WriteFileIn("", "Zm9v", "jpeg").Ok);  // never below the root of the file system
}

TEST(WriteFileTest, ImageNumbersStayInRange) {
  for (int i = 0; i < 20000; ++i) {
    int n = DrawImageNumber();
    ASSERT_GE(n, 100000);
    ASSERT_LE(n, 999998);
  }
}

}  // namespace
}  // namespace service::quellin_image
