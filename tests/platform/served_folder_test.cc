#include "platform/served_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/descriptor_limit.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The lookup's answer; a lookup that failed fails the test.
std::optional<FoundEntry> Found(const ServedFolder& folder, std::string_view name) {
  auto looked_up = folder.Find(name);
  EXPECT_TRUE(looked_up.ok()) << looked_up.message();
  return looked_up.ok() ? std::move(*looked_up) : std::nullopt;
}

// images/ with a day folder, links of every kind that stay inside or lead
// out, a FIFO and a loop; a secret beside it. Each case runs through the
// kernel's one-call lookup and through the walk used where it is missing.
class ServedFolderTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root_ = dir_ / "images";
    fs::create_directories(root_ + "/20240101/inner");
    support::WriteFile(root_ + "/20240101/a.jpg", "0123456789");
    support::WriteFile(dir_ / "quellin.json", "secret");
    ASSERT_EQ(::mkfifo((root_ + "/20240101/pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink("20240101/a.jpg", root_ + "/relative.jpg");
    fs::create_symlink("../a.jpg", root_ + "/20240101/inner/up.jpg");
    fs::create_symlink(root_ + "/20240101/a.jpg", root_ + "/absolute.jpg");
    fs::create_symlink(root_ + "/20240101/../20240101/a.jpg", root_ + "/absolute_dots.jpg");
    fs::create_directory_symlink(root_ + "/20240101", root_ + "/day");
    fs::create_directory_symlink(root_, root_ + "/self");
    fs::create_symlink("../quellin.json", root_ + "/out.json");
    fs::create_symlink("20240101/../../quellin.json", root_ + "/out_late.json");
    fs::create_symlink(root_ + "/../quellin.json", root_ + "/out_absolute.json");
    fs::create_symlink(dir_ / "quellin.json", root_ + "/out_direct.json");
    fs::create_directory_symlink(dir_.path(), root_ + "/up");
    fs::create_symlink("/proc/self/root/etc/passwd", root_ + "/proc.json");
    fs::create_symlink("loop_b", root_ + "/loop_a");
    fs::create_symlink("loop_a", root_ + "/loop_b");
  }

  support::TempDir dir_;
  std::string root_;
};

TEST_P(ServedFolderTest, FilesAndFoldersInsideOnly) {
  ServedFolder folder(root_, GetParam());
  for (const char* name : {"20240101/a.jpg", "relative.jpg", "20240101/inner/up.jpg", "absolute.jpg",
                           "absolute_dots.jpg", "day/a.jpg", "self/self/day/inner/up.jpg"}) {
    SCOPED_TRACE(name);
    auto found = Found(folder, name);
    ASSERT_TRUE(found.has_value());
    ASSERT_FALSE(found->is_folder);
    char buf[32];
    auto got = found->file->ReadAt(0, buf, sizeof buf);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(buf, *got), "0123456789");
    EXPECT_TRUE(found->mod_time.has_value());
  }
  for (const char* name : {"", ".", "20240101", "day", "self", "20240101/inner"}) {
    SCOPED_TRACE(name);
    auto found = Found(folder, name);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->is_folder);
    EXPECT_EQ(found->file, nullptr);
  }
  for (const char* name : {"missing.jpg", "20240101/pipe.jpg", "out.json", "out_late.json", "out_absolute.json",
                           "out_direct.json", "up/quellin.json", "up", "proc.json", "loop_a", "../quellin.json",
                           "20240101/../../quellin.json", "20240101/a.jpg/x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Found(folder, name).has_value());
  }
}

TEST_P(ServedFolderTest, ListsARealFolderWithItsKinds) {
  ServedFolder folder(root_, GetParam());
  auto listed = folder.List("day");
  ASSERT_TRUE(listed.ok()) << listed.message();
  std::vector<std::string> names;
  for (const FolderEntry& e : *listed) names.push_back(e.name + (e.is_folder ? "/" : ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "inner/", "pipe.jpg"}));
  EXPECT_FALSE(folder.List("up").ok());
}

// A folder missing at start is served once it appears, and again once it is
// made anew.
TEST_P(ServedFolderTest, FolderMadeLaterIsFound) {
  ServedFolder folder(dir_ / "later", GetParam());
  EXPECT_FALSE(Found(folder, "x.jpg").has_value());
  fs::create_directories(dir_ / "later");
  support::WriteFile(dir_ / "later/x.jpg", "x");
  EXPECT_TRUE(Found(folder, "x.jpg").has_value());
  EXPECT_FALSE(Found(ServedFolder("", GetParam()), "").has_value());
  // Removed and made again: the new folder is the one served.
  fs::remove_all(dir_ / "later");
  EXPECT_FALSE(Found(folder, "x.jpg").has_value());
  fs::create_directories(dir_ / "later");
  support::WriteFile(dir_ / "later/y.jpg", "y");
  EXPECT_TRUE(Found(folder, "y.jpg").has_value());
  EXPECT_TRUE(Found(folder, "").has_value());
}

// With no descriptor left the file cannot be opened, yet it is there: an
// error, never the answer that it is missing.
TEST_P(ServedFolderTest, LookupThatFailsOtherwiseIsAnErrorNotAbsence) {
  ServedFolder folder(root_, GetParam());
  ASSERT_TRUE(Found(folder, "20240101/a.jpg").has_value());  // the folder's handle is open
  support::NoFreeDescriptors no_descriptors;
  ASSERT_TRUE(no_descriptors.active());
  auto file = folder.Find("20240101/a.jpg");
  auto in_folder = folder.Find("20240101/inner");
  ASSERT_TRUE(no_descriptors.Restore());
  EXPECT_FALSE(file.ok());
  EXPECT_NE(file.message().find("Too many open files"), std::string::npos) << file.message();
  EXPECT_FALSE(in_folder.ok());
  // With descriptors again, the same lookups find what is there.
  EXPECT_TRUE(Found(folder, "20240101/a.jpg").has_value());
  EXPECT_FALSE(Found(folder, "missing.jpg").has_value());
}

INSTANTIATE_TEST_SUITE_P(OneCallAndWalk, ServedFolderTest, ::testing::Bool());

}  // namespace
}  // namespace platform
