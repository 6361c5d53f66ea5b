/*
 * Exercises the steps of a program update on POSIX: finding the program's folder and file, writing
 * a new file beside it with the same permissions, and starting agent.sh detached. The script test
 * is a handshake through files in a scratch folder: the script reports its pid, waits for "go",
 * then writes its result.
 */
#include "platform/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace platform {
namespace {

using base::Status;

// Polls for a file that a detached script writes; the guard only keeps a
// broken test from hanging.
bool AwaitFile(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    // The shell's redirection creates a file before echo fills it, so an empty file counts as not
    // written yet.
    if (support::FileExists(path) && !support::ReadFile(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(UpdatePosixTest, ProgramFolderFromTheFirstArgument) {
  support::TempDir bin;
  support::WriteFile(bin / "quellin", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((bin / "quellin").c_str(), 0755), 0);
  // The missing folder comes first, so the search has to go on past it to reach the scratch
  // folder.
  const std::string path_env = "/nonexistent:" + bin.path();
  struct Case {
    std::string arg0;
    std::string want;  // empty: a failure
  };
  // Relative paths are joined to the working folder and tidied as text: bin/../sbin/quellin gives
  // /work/x/sbin although no such folder was made. Only a bare name is looked up in path_env.
  const Case cases[] = {
      {"/opt/q/quellin", "/opt/q"},
      {"./quellin", "/work/x"},
      {"bin/../sbin/quellin", "/work/x/sbin"},
      {"quellin", bin.path()},
      {"not-installed-anywhere", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto folder = FolderFromArg0(c.arg0, path_env, "/work/x");
    if (c.want.empty()) {
      EXPECT_FALSE(folder.ok()) << c.arg0;
    } else {
      ASSERT_TRUE(folder.ok()) << c.arg0 << ": " << folder.message();
      EXPECT_EQ(*folder, c.want) << c.arg0;
    }
  }
}

TEST(UpdatePosixTest, ProgramFileIsTheRunningExecutable) {
  auto file = ProgramFile();
  ASSERT_TRUE(file.ok()) << file.message();
  // The name of the test binary itself; renaming that build target breaks this check.
  EXPECT_EQ(std::filesystem::path(*file).filename(), "platform_test");
}

TEST(UpdatePosixTest, AWrittenFileIsCompleteAndKeepsTheRunPermissionOfTheProgram) {
  support::TempDir dir;
  support::WriteFile(dir / "prog", "old");
  ASSERT_EQ(::chmod((dir / "prog").c_str(), 0751), 0);
  // At 23 bytes this is longer than the 9 written next, so a write that did not truncate would
  // leave a tail behind.
  support::WriteFile(dir / ".prog.new", "leftover that is longer");
  // The literal is split because \x7fE would be read as one longer hex escape. The length 9 is
  // given so that the string does not end at the NUL.
  const std::string bytes("\x7f" "ELF\0body", 9);
  ASSERT_TRUE(WriteFileSynced(dir / ".prog.new", bytes, dir / "prog").ok());
  EXPECT_EQ(support::ReadFile(dir / ".prog.new"), bytes);
  struct stat st {};
  ASSERT_EQ(::stat((dir / ".prog.new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);

  EXPECT_FALSE(WriteFileSynced(dir / "missing/x", "y", "").ok());
}

TEST(UpdatePosixTest, TheScriptRunsOnDetachedAfterTheShellHasReturned) {
  support::TempDir dir;
  // Opened without close-on-exec: the script must not see it all the same.
  int inherited = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(inherited, 0);
  // The pid file is renamed into place, so it appears with its content whole. $$ is the script's
  // own shell, whose open descriptors /proc lists.
  support::WriteFile(dir / "agent.sh",
                     "cd '" + dir.path() + "'\n"
                     "echo $$ > pid.tmp; mv pid.tmp pid\n"
                     "while [ ! -f go ]; do sleep 0.01; done\n"
                     "if [ -e /proc/$$/fd/" + std::to_string(inherited) + " ]; then echo leaked; else echo clean; fi > result\n");
  std::string output;
  // Has to return while the script still waits: "go" is written further down, so a call that
  // waited for the script would hang here.
  Status started = StartUpdateScript(dir.path(), &output);
  ::close(inherited);
  ASSERT_TRUE(started.ok()) << started.message() << " / " << output;

  // The shell is gone while the script still waits for "go".
  ASSERT_TRUE(AwaitFile(dir / "pid"));
  pid_t script = std::stoi(support::ReadFile(dir / "pid"));
  EXPECT_EQ(::getsid(script), script) << "the script leads a session of its own";
  EXPECT_FALSE(support::FileExists(dir / "result"));
  support::WriteFile(dir / "go", "");
  ASSERT_TRUE(AwaitFile(dir / "result"));
  EXPECT_EQ(support::ReadFile(dir / "result"), "clean\n");
}

TEST(UpdatePosixTest, AMissingScriptFailsWithTheShellsOutput) {
  support::TempDir dir;
  std::string output;
  Status started = StartUpdateScript(dir.path(), &output);
  EXPECT_FALSE(started.ok());
  // 127 is the shell's status for a command it cannot find.
  EXPECT_EQ(started.message(), "exit status 127");
  EXPECT_EQ(output, dir.path() + "/agent.sh: not found\n");
}

}  // namespace
}  // namespace platform
