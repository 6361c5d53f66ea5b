#include "platform/narrow_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace platform {
namespace {

// Runs in a scratch folder made the working folder: the calls are for
// relative ASCII paths, and the scratch folder's own path may hold any script.
class NarrowFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(support::NativePath(dir_.path()));
  }
  void TearDown() override { std::filesystem::current_path(before_); }

 private:
  support::ScratchDir dir_;
  std::filesystem::path before_;
};

// The log folder's and the configuration file's path through the calls:
// a folder made, a file appended to twice and read back whole, and the
// failures that callers tell apart by errno.
TEST_F(NarrowFileTest, FolderAndFileRoundTripAndFailuresLeaveTheirCause) {
  const std::string folder = "log";
  bool is_folder = true;
  errno = 0;
  EXPECT_FALSE(QueryPath(folder, &is_folder));
  EXPECT_EQ(errno, ENOENT);
  ASSERT_TRUE(MakeFolderLevel(folder));
  EXPECT_FALSE(MakeFolderLevel(folder));
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(QueryPath(folder, &is_folder));
  EXPECT_TRUE(is_folder);
  EXPECT_TRUE(IsFolderItself(folder));

  const std::string file = folder + "/a.log";
  for (const std::string part : {"first\n", "second\n"}) {
    const int fd = OpenForAppend(file);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteSome(fd, part.data(), part.size()), static_cast<std::ptrdiff_t>(part.size()));
    EXPECT_TRUE(SyncDescriptor(fd));
    CloseDescriptor(fd);
  }
  ASSERT_TRUE(QueryPath(file, &is_folder));
  EXPECT_FALSE(is_folder);
  EXPECT_FALSE(IsFolderItself(file));

  const int fd = OpenForReading(file);
  ASSERT_GE(fd, 0);
  std::string got;
  char buf[4];
  for (std::ptrdiff_t n; (n = ReadSome(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  CloseDescriptor(fd);
  EXPECT_EQ(got, "first\nsecond\n");

  errno = 0;
  EXPECT_LT(OpenForReading(folder + "/missing.json"), 0);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace platform
