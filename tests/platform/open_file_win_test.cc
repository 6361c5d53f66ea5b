#include "platform/open_file.h"

#include <string>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

// Windows only (run under Wine): the file class behind the static route and
// sent files, on CreateFileW and positioned ReadFile.
namespace platform {
namespace {

TEST(OpenFileWinTest, ReadsAFileOfAnyNameAtAnyOffset) {
  support::ScratchDir dir;
  const std::string path = dir / "图片 20240115.jpeg";
  support::WriteWhole(path, "0123456789");
  auto file = OpenFile::Open(path);
  ASSERT_TRUE(file.ok()) << file.status().message();
  EXPECT_EQ((*file)->Size(), 10u);
  char buf[16];
  auto got = (*file)->ReadAt(7, buf, sizeof buf);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buf, *got), "789");
  got = (*file)->ReadAt(0, buf, 4);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buf, *got), "0123");
  got = (*file)->ReadAt(10, buf, sizeof buf);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 0u);  // the end
}

TEST(OpenFileWinTest, OnlyARegularFileOpens) {
  support::ScratchDir dir;
  for (const std::string& path : {dir / "missing.jpeg", dir.path(), dir / "NUL", std::string("NUL")}) {
    auto file = OpenFile::Open(path);
    EXPECT_FALSE(file.ok()) << path;
    if (!file.ok()) EXPECT_EQ(file.status().message().rfind("open " + path + ": ", 0), 0u) << file.status().message();
  }
}

}  // namespace
}  // namespace platform
