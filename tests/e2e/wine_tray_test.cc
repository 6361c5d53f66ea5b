// The Windows tray's exits, run against the Windows executable under Wine:
// the menu item ends the process at once, closing the hidden window ends the
// loop the orderly way, a missing icon is fatal, and the icon is added again
// after Explorer restarts. The helper that talks to
// the window runs under Wine next to the service (QUELLIN_TRAY_CONTROL).

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using support::ServiceProcess;
using support::TempDir;

constexpr char kTrayStarted[] = "初始化windows右键管理服务";

class WineTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!support::TestsWindowsBinary()) GTEST_SKIP() << "needs the Windows executable (scripts/test-windows.sh)";
    proc.WriteConfig(support::TestConfig(dir.path(), port));
  }

  // Runs the window helper with `action` ("menu" or "close"); its exit status.
  static int Control(const std::string& action) {
    const char* control = std::getenv("QUELLIN_TRAY_CONTROL");
    if (!control || !*control) return -1;
    std::string command = "wine '" + std::string(control) + "' " + action + " >/dev/null 2>&1";
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // Starts the service and waits until the tray owns its window.
  void StartServing() {
    ASSERT_TRUE(proc.Start());
    ASSERT_TRUE(proc.WaitListening(port, 60s)) << proc.Stderr();
    ASSERT_TRUE(proc.WaitForLog(kTrayStarted, 30s)) << proc.Log();
  }

  TempDir dir;
  int port = support::FreePort();
  ServiceProcess proc{dir.path()};
};

TEST_F(WineTrayTest, ExitMenuItemEndsAtOnceWithZero) {
  ASSERT_NO_FATAL_FAILURE(StartServing());
  ASSERT_EQ(Control("menu"), 0);
  EXPECT_EQ(proc.Wait(60s), 0);
  // The item ends the process where it stands: no orderly shutdown line.
  EXPECT_EQ(proc.Log().find("Server exiting"), std::string::npos) << proc.Log();
}

TEST_F(WineTrayTest, ClosingTheWindowShutsDownInOrderWithZero) {
  ASSERT_NO_FATAL_FAILURE(StartServing());
  ASSERT_EQ(Control("close"), 0);
  EXPECT_EQ(proc.Wait(60s), 0);
  EXPECT_NE(proc.Log().find("\tServer exiting"), std::string::npos) << proc.Log();
}

TEST_F(WineTrayTest, MissingIconIsFatal) {
  proc.set_provide_icon(false);
  ASSERT_TRUE(proc.Start());
  EXPECT_EQ(proc.Wait(60s), 1);
  std::string log = proc.Log();
  auto tray = log.find(kTrayStarted);
  ASSERT_NE(tray, std::string::npos) << log;
  // The tray's failure is the fatal line after its start, and nothing shuts down in order.
  const auto fatal = log.find("\tfatal\t", tray);
  ASSERT_NE(fatal, std::string::npos) << log;
  EXPECT_EQ(log.find("Server exiting"), std::string::npos) << log;
  // The text is the icon file's own failure (not found), not that of the
  // resource looked up in its place.
  const std::string line = log.substr(fatal, log.find('\n', fatal) - fatal);
  EXPECT_EQ(line.find("esource"), std::string::npos) << line;
  EXPECT_EQ(line.find("资源"), std::string::npos) << line;
}

TEST_F(WineTrayTest, IconComesBackWhenExplorerRestarts) {
  ASSERT_NO_FATAL_FAILURE(StartServing());
  // The helper removes the icon from the tray, broadcasts TaskbarCreated as
  // a new Explorer does, and checks that the tray holds the icon again.
  EXPECT_EQ(Control("explorer"), 0);
  ASSERT_EQ(Control("close"), 0);
  EXPECT_EQ(proc.Wait(60s), 0);
}

}  // namespace
