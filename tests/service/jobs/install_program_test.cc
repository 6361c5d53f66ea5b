#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "service/jobs/check_ver.h"
#include "support/scratch_dir.h"

// Built for Linux and for Windows (run under Wine): the self-update's file
// steps on the real file layer, in program folders named in Chinese script.
namespace service::jobs {
namespace {

TEST(InstallProgramTest, ReplacesTheProgramInAFolderOfAnyName) {
  for (const char* folder_name : {"青岚", "upd-中文 程序", "quellin"}) {
    SCOPED_TRACE(folder_name);
    support::ScratchDir dir;
    const std::string folder = dir / folder_name;
    ASSERT_TRUE(platform::MakeFolder(folder).ok());
    const std::string program = folder + "/quellin.exe";
    support::WriteWhole(program, "old program");

    auto s = InstallProgram("new program", program, InstallFileOps::Platform());
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(support::ReadWhole(program), "new program");
    EXPECT_FALSE(platform::IsFileExist(folder + "/.quellin.exe.new"));
    EXPECT_FALSE(platform::IsFileExist(folder + "/.quellin.exe.old"));
  }
}

}  // namespace
}  // namespace service::jobs
