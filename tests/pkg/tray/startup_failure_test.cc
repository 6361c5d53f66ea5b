/*
 * Checks the message shown when the program cannot start: a fatal log text and some facts about
 * the installation become a reason, a remedy and the path of the log file.
 */
#include "pkg/tray/startup_failure.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pkg::tray {
namespace {

TEST(StartupFailureText, NamesReasonRemedyAndLogFileForEachKindOfFatalStart) {
  // Supplies what the fatal texts lack, such as the folder searched and the port 8090, which the
  // expected parts then contain.
  const StartupFailureContext context{"C:\\用户程序\\快照服务", "C:\\用户程序\\快照服务\\logs\\log20260101.log", "8090",
                                      "./quellin.ico"};
  struct Case {
    std::string fatal;
    std::vector<std::string> shown;
  } cases[] = {
      {"打开配置文件报错：invalid character '\\xe6' in string escape at byte offset 41 (line 3, column 20)",
       {"原因：配置文件 quellin.json 在第 3 行第 20 列有错误：invalid character", "反斜杠 \\ 要写成两个 \\\\，或者改用 /",
        "保存为 UTF-8", "C:\\用户程序\\快照服务 里"}},
      {"打开配置文件报错：EOF", {"原因：配置文件 quellin.json 有错误：EOF"}},
      {"打开配置文件报错：open ./quellin.json: 系统找不到指定的文件。",
       {"无法打开配置文件 quellin.json（在文件夹 C:\\用户程序\\快照服务 里找过）：open ./quellin.json", "起始位置"}},
      {"Listen: bind: address already in use", {"端口 8090 上接收请求：bind: address already in use", "已经在运行"}},
      {"./quellin.ico: 找不到文件。", {"找不到托盘图标文件 ./quellin.ico（在文件夹 C:\\用户程序\\快照服务 里找过）"}},
      {"Shell_NotifyIcon failed", {"托盘图标无法显示：Shell_NotifyIcon failed"}},
  };
  for (const auto& c : cases) {
    const std::string text = StartupFailureText(c.fatal, context);
    for (const auto& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // These closing parts are expected for every kind of failure.
    EXPECT_NE(text.find("\n\n怎么办："), std::string::npos) << text;
    EXPECT_NE(text.find("\n\n日志文件：C:\\用户程序\\快照服务\\logs\\log20260101.log\n"), std::string::npos) << text;
    EXPECT_NE(text.find("60 秒后自动关闭"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pkg::tray
