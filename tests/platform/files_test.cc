/*
 * Tests the file helpers on real files in scratch folders: exclusive creation, existence checks,
 * reading, renaming, flushing a batch, streamed output and splitting paths. Names in Chinese
 * script and with a blank pass through the calls, because a path has to reach the system intact on
 * both platforms. Failures are expected as return values, with the cause in a message.
 */
#include "platform/files.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/native_path.h"
#include "support/scratch_dir.h"

// Built for Linux and for Windows (run under Wine).
namespace platform {
namespace {

using TempDir = support::ScratchDir;

// Setup and checks use the support code and not the platform functions, so that a function under
// test does not vouch for itself.
std::string ReadFile(const std::string& path) { return support::ReadWhole(path); }
void WriteFile(const std::string& path, const std::string& content) { support::WriteWhole(path, content); }

// Folder and file names as a shop has them: Chinese script, a blank, plain ASCII.
const char* const kNames[] = {"图片", "青岚 快照", "images"};

TEST(FilesTest, ExclusiveCreateLeavesAnExistingFileAlone) {
  TempDir dir;
  const std::string path = dir / "taken.jpeg";
  WriteFile(path, "first");
  std::string error;
  // A name already in use has an outcome apart from kFailed, so a caller can tell it from a real
  // error and pick another name.
  EXPECT_EQ(CreateFileExclusive(path, "second", &error), CreateOutcome::kTaken);
  EXPECT_EQ(ReadFile(path), "first");

  const std::string fresh = dir / "fresh.jpeg";
  EXPECT_EQ(CreateFileExclusive(fresh, "", &error), CreateOutcome::kWritten);  // an empty image is still a file
  EXPECT_TRUE(IsFileExist(fresh));
  // The folder "none" does not exist, and creating a file does not create its folder.
  EXPECT_EQ(CreateFileExclusive(dir / "none/x.jpeg", "x", &error), CreateOutcome::kFailed);
  EXPECT_NE(error, "");
}

TEST(FilesTest, OnlyANotFoundAnswerMeansMissing) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  // Folders count as existing too, so true does not promise a regular file.
  EXPECT_TRUE(IsFileExist(dir.path()));
  EXPECT_TRUE(IsFileExist(dir / "file"));
  EXPECT_FALSE(IsFileExist(dir / "missing"));
#ifndef _WIN32
  EXPECT_TRUE(IsFileExist(dir / "file/below"));  // "not a directory" is not "does not exist"
#endif
}

TEST(FilesTest, EveryCallTakesNamesInAnyScript) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string folder = dir / name;
    ASSERT_TRUE(MakeFolder(folder).ok());
    EXPECT_TRUE(MakeFolder(folder).ok());  // already there
    EXPECT_TRUE(IsFileExist(folder));

    // The name is used for the folder and again for the file, so both parts of the path carry the
    // script.
    const std::string file = folder + "/" + name + ".jpeg";
    std::string error;
    ASSERT_EQ(CreateFileExclusive(file, "jpeg bytes", &error), CreateOutcome::kWritten) << error;
    auto bytes = ReadWholeFile(file);
    ASSERT_TRUE(bytes.ok()) << bytes.status().message();
    EXPECT_EQ(*bytes, "jpeg bytes");
    auto size = FileSize(file);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(*size, 10u);

    const std::string moved = folder + "/" + name + "-2.jpeg";
    ASSERT_TRUE(RenameFile(file, moved).ok());
    EXPECT_FALSE(IsFileExist(file));
    ASSERT_TRUE(RemoveFile(moved).ok());
    EXPECT_FALSE(IsFileExist(moved));
  }
}

TEST(FilesTest, ABatchOfFilesIsWrittenWholeAndFlushedOnce) {
  TempDir dir;
  std::string error;
  for (const char* name : {"a.jpeg", "b.jpeg"}) {
    // With kBatch the content can be read at once, before the single SyncFilesBelow call that
    // follows for the whole folder.
    ASSERT_EQ(CreateFileExclusive(dir / name, name, &error, Durability::kBatch), CreateOutcome::kWritten) << error;
    EXPECT_EQ(ReadFile(dir / name), name);
  }
  // Batch mode does not weaken exclusiveness: the existing file still wins.
  EXPECT_EQ(CreateFileExclusive(dir / "a.jpeg", "again", &error, Durability::kBatch), CreateOutcome::kTaken);
  EXPECT_TRUE(SyncFilesBelow(dir.path()).ok());
  EXPECT_FALSE(SyncFilesBelow(dir / "图片").ok());  // a folder that is not there
}

TEST(FilesTest, FailuresNameTheOperationAndThePath) {
  TempDir dir;
  // The parent folder is missing as well, so even OutputFile::Open, which otherwise creates the
  // file, has to fail.
  const std::string missing = dir / "图片/none.jpeg";
  auto bytes = ReadWholeFile(missing);
  ASSERT_FALSE(bytes.ok());
  // Named as the system writes paths (on Windows with backslashes only).
  EXPECT_EQ(bytes.status().message().rfind("open " + platform::NativePath(missing) + ": ", 0), 0u)
      << bytes.status().message();
  EXPECT_FALSE(FileSize(missing).ok());
  EXPECT_FALSE(RemoveFile(missing).ok());
  EXPECT_FALSE(RenameFile(missing, dir / "x").ok());
  EXPECT_FALSE(OutputFile::Open(missing).ok());
  EXPECT_FALSE(MakeFolder(dir / "图片/a/b").ok());  // one level only
}

TEST(FilesTest, OutputFileReplacesWhatWasThereAndReportsUseAfterClose) {
  TempDir dir;
  const std::string path = dir / "答复.json";
  // Longer than the five bytes written below, so its tail would follow "[1,2]" if opening did not
  // empty the file.
  WriteFile(path, "an older and longer content");
  auto out = OutputFile::Open(path);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out->Write("[1,").ok());
  ASSERT_TRUE(out->Write("2]").ok());
  OutputFile moved = std::move(*out);  // the handle moves with it
  ASSERT_TRUE(moved.Close().ok());
  // Closing twice or writing after Close gives an error status.
  EXPECT_FALSE(moved.Write("x").ok());
  EXPECT_FALSE(moved.Close().ok());
  EXPECT_EQ(ReadFile(path), "[1,2]");
}

TEST(FilesTest, TempFilesAreNewEmptyAndApart) {
  auto a = CreateTempFile("quellin-test-");
  auto b = CreateTempFile("quellin-test-");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->path, b->path);
  // rfind with start 0 can match only at the very beginning, so this checks that the path starts
  // with the folder.
  EXPECT_EQ(a->path.rfind(a->folder, 0), 0u);
  EXPECT_NE(FileName(a->path).find("quellin-test-"), std::string::npos);
  auto size = FileSize(a->path);
  ASSERT_TRUE(size.ok());
  // The file already exists with size 0, so its name is taken from the moment the call returns.
  EXPECT_EQ(*size, 0u);
  // No scratch folder owns these files, so the test removes them itself.
  EXPECT_TRUE(RemoveFile(a->path).ok());
  EXPECT_TRUE(RemoveFile(b->path).ok());
}

TEST(FilesTest, ParentFolderAndFileName) {
  struct Case {
    const char* path;
    const char* parent;
    const char* name;
  };
  // A bare name has the parent ".", and directly below a root the separator stays: "/quellin"
  // gives "/", and "C:\quellin.exe" gives "C:\", since "C:" alone would mean the current folder of
  // that drive. Windows accepts both separators, so the last one of either kind splits the path.
  const Case cases[] = {
      {"/opt/青岚/quellin", "/opt/青岚", "quellin"},
      {"quellin", ".", "quellin"},
      {"/quellin", "/", "quellin"},
      {"./图片/20240115", "./图片", "20240115"},
#ifdef _WIN32
      {"C:\\青岚\\quellin.exe", "C:\\青岚", "quellin.exe"},
      {"C:\\quellin.exe", "C:\\", "quellin.exe"},
      {"Z:\\upd-中文\\quellin/.quellin.exe.new", "Z:\\upd-中文\\quellin", ".quellin.exe.new"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
    EXPECT_EQ(FileName(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace platform
