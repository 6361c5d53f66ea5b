// Start-up failures as the shop's technician meets them. On Windows a fatal
// start is also shown in a dialog, whose text the test helper of
// windows/wine-quellin.sh reads into failure-dialog.txt and closes; on Linux
// the log alone tells. Also: a configuration saved with a byte-order mark, and
// a shop code that no header can carry.

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using support::ServiceProcess;
using support::TempDir;

// Gives an empty string when no dialog text was written, so a missing dialog fails the caller's
// searches and prints the part that was sought.
std::string DialogText(const ServiceProcess& proc) {
  const std::string path = proc.workdir() + "/failure-dialog.txt";
  return std::filesystem::exists(path) ? support::ReadFile(path) : "";
}

TEST(StartupFailure, EachFatalStartIsShownWithItsReasonRemedyAndLogFile) {
  if (!support::TestsWindowsBinary()) GTEST_SKIP() << "the dialog is Windows's (scripts/test-windows.sh)";
  struct Case {
    const char* name;
    std::string config;                 // "" : no quellin.json
    bool icon;
    bool second_instance;
    std::vector<std::string> shown;     // parts of the dialog's text
  };
  // All cases share this port, and only the second-instance case needs it taken. Each case
  // therefore has to leave it free for the next one.
  const int port = support::FreePort();
  TempDir base;
  const std::string images = base / "images";
  std::filesystem::create_directories(images);
  nlohmann::ordered_json good = support::TestConfig(base.path(), port);
  good["ImagePath"] = support::ServicePath(images);
  const Case cases[] = {
      {"single backslash", "{\r\n  \"Port\": \"8090\",\r\n  \"ImagePath\": \"D:\\抓拍图片\"\r\n}\r\n", true, false,
       {"原因：配置文件 quellin.json 在第 3 行第 20 列有错误", "反斜杠 \\ 要写成两个 \\\\，或者改用 /", "UTF-8"}},
      {"no configuration", "", true, false, {"无法打开配置文件 quellin.json（在文件夹 ", "起始位置"}},
      {"port in use", good.dump(2), true, true, {"端口 " + std::to_string(port), "已经在运行"}},
      {"no icon", good.dump(2), false, false, {"找不到托盘图标文件 ./quellin.ico（在文件夹 ", "quellin.ico 放回"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Works in the base folder while the process under test has its own, so the two share the port
    // but not their logs or dialog text. It stays unstarted in the other cases.
    ServiceProcess first(base.path());
    if (c.second_instance) {
      first.WriteConfigText(c.config);
      ASSERT_TRUE(first.Start());
      // The first instance must hold the port before the second starts, or the second could take
      // it and not fail.
      ASSERT_TRUE(first.WaitListening(port, 60s)) << first.Log();
    }
    ServiceProcess proc(dir.path());
    if (!c.config.empty()) proc.WriteConfigText(c.config);
    proc.set_provide_icon(c.icon);
    ASSERT_TRUE(proc.Start());
    // The dialog text is read only after the exit, since the helper saves it before closing the
    // dialog that holds the process up.
    EXPECT_EQ(proc.Wait(90s), 1);
    const std::string text = DialogText(proc);
    for (const auto& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_NE(text.find("怎么办："), std::string::npos) << text;
    // The log file's full path, with one kind of separator.
    const std::string log_file = support::ServicePath(proc.LogPath());
    EXPECT_NE(text.find("日志文件：" + log_file), std::string::npos) << log_file << "\n" << text;
    EXPECT_NE(text.find(support::ServicePath(dir.path())), std::string::npos) << text;
    // Frees the port for the next case; status 0 also shows that the failed second start left the
    // first instance running.
    if (c.second_instance) {
      first.Signal(SIGTERM);
      EXPECT_EQ(first.Wait(60s), 0);
    }
  }
}

TEST(StartupFailure, AConfigurationSavedWithAByteOrderMark) {
  TempDir dir;
  const int port = support::FreePort();
  ServiceProcess proc(dir.path());
  proc.WriteConfigText("\xEF\xBB\xBF" + support::TestConfig(dir.path(), port).dump(2));
  ASSERT_TRUE(proc.Start());
  if (support::TestsWindowsBinary()) {
    // Where Notepad writes the mark, it is read past and said so.
    ASSERT_TRUE(proc.WaitListening(port, 60s)) << proc.Log();
    EXPECT_NE(proc.Log().find("\tinfo\tsetting/app_config.cc:"), std::string::npos) << proc.Log();
    EXPECT_NE(proc.Log().find("UTF-8 BOM"), std::string::npos) << proc.Log();
    proc.Signal(SIGTERM);
    EXPECT_EQ(proc.Wait(60s), 0);
  } else {
    EXPECT_EQ(proc.Wait(), 1);
    // The mark's first byte, 0xEF, is reported as the character with that code, U+00EF.
    EXPECT_NE(proc.Log().find("\t打开配置文件报错：invalid character 'ï' looking for beginning of value\n"),
              std::string::npos)
        << proc.Log();
  }
}

TEST(StartupFailure, AShopCodeNoHeaderCanCarryIsAnErrorButTheServiceStarts) {
  TempDir dir;
  const int port = support::FreePort();
  ServiceProcess proc(dir.path());
  auto config = support::TestConfig(dir.path(), port);
  config["ShopCode"] = "门店01";
  proc.WriteConfig(config);
  ASSERT_TRUE(proc.Start());
  ASSERT_TRUE(proc.WaitListening(port, 60s)) << proc.Log();
  ASSERT_TRUE(proc.WaitForLog("店铺编号 ShopCode 含有", 30s)) << proc.Log();
  const std::string log = proc.Log();
  const size_t at = log.find("店铺编号 ShopCode 含有");
  // Start of the line that holds the message. With no newline before it, rfind gives npos, and
  // adding 1 wraps to 0, the start of the log.
  const size_t line = log.rfind('\n', at) + 1;
  // The level stands before the message, so only that stretch of the line is searched; an error
  // elsewhere in the log does not count.
  EXPECT_NE(log.substr(line, at - line).find("\terror\t"), std::string::npos) << log;
  EXPECT_NE(log.find("浏览器", at), std::string::npos) << log;
  EXPECT_NE(log.find("云端", at), std::string::npos) << log;
  proc.Signal(SIGTERM);
  EXPECT_EQ(proc.Wait(60s), 0);
}

}  // namespace
