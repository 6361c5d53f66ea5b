/*
 * Explains a fatal start-up line to the person at the screen. ShowStartupFailure gathers the
 * folder, log file, port and icon name, StartupFailureText picks an explanation by the line's
 * opening words, and the resulting reason and advice go into one dialog text. The choice rests
 * purely on message text, so rewording a fatal line elsewhere can change which advice is shown.
 */
#include "pkg/tray/startup_failure.h"

#include "platform/current_folder.h"
#include "platform/failure_dialog.h"
#include "platform/native_path.h"
#include "tavlib/common/log/logger.h"

namespace pkg::tray {

namespace {

// Must equal the text LoadJsonConfig puts before its failure.
constexpr std::string_view kConfigPrefix = "打开配置文件报错：";
constexpr std::string_view kListenPrefix = "Listen: ";

struct Explained {
  std::string reason;
  std::string advice;
};

// "(line 3, column 17)" of a decoding failure, as "第 3 行第 17 列", or "".
std::string LineAndColumn(std::string_view message) {
  constexpr std::string_view kLine = "(line ";
  constexpr std::string_view kColumn = ", column ";
  const size_t at = message.find(kLine);
  if (at == std::string_view::npos) return "";
  const size_t comma = message.find(kColumn, at);
  const size_t close = message.find(')', at);
  if (comma == std::string_view::npos || close == std::string_view::npos || comma > close) return "";
  const std::string_view line = message.substr(at + kLine.size(), comma - at - kLine.size());
  const std::string_view column = message.substr(comma + kColumn.size(), close - comma - kColumn.size());
  return "第 " + std::string(line) + " 行第 " + std::string(column) + " 列";
}

// `detail` comes without the prefix. Its first word separates a file that could not be read, where
// the start folder is the likely cause, from one whose content is wrong.
Explained ExplainConfig(std::string_view detail, const StartupFailureContext& c) {
  if (detail.starts_with("open ") || detail.starts_with("read ")) {
    return {"无法打开配置文件 quellin.json（在文件夹 " + c.working_folder + " 里找过）：" + std::string(detail),
            "quellin.json 要放在程序所在的文件夹里，并从这个文件夹启动 quellin.exe："
            "快捷方式属性里的“起始位置”要设为这个文件夹。"};
  }
  // Empty when the failure names no position, as with the ApiToken blank check; the sentence then
  // says only that the file has an error.
  const std::string where = LineAndColumn(detail);
  return {"配置文件 quellin.json " + (where.empty() ? std::string("有错误") : "在" + where + "有错误") + "：" +
              std::string(detail),
          "用记事本打开 quellin.json（在文件夹 " + c.working_folder +
              " 里），改正后再启动。常见原因：\n"
              "· 路径里的反斜杠 \\ 要写成两个 \\\\，或者改用 /，例如 \"D:\\\\抓拍图片\" 或 \"D:/抓拍图片\"；\n"
              "· 文件没有保存为 UTF-8 编码：记事本“另存为”时编码选 UTF-8；\n"
              "· 少了逗号、引号或括号；Port 的数字要写在引号里，例如 \"Port\": \"8090\"。"};
}

Explained ExplainListen(std::string_view detail, const StartupFailureContext& c) {
  return {"HTTP 服务无法在端口 " + c.port + " 上接收请求：" + std::string(detail),
          "多半是本服务已经在运行（看屏幕右下角的托盘里有没有青岚图标），或者别的程序占用了这个端口。"
          "先退出已经在运行的服务；要同时运行，就在 quellin.json 里把 Port 改成别的端口。"};
}

Explained ExplainTray(std::string_view message, const StartupFailureContext& c) {
  // The second search catches messages that spell the path differently from icon_file, for example
  // with backslashes. An empty icon_file would match every message.
  if (message.find(c.icon_file) != std::string_view::npos || message.find(".ico") != std::string_view::npos) {
    return {"找不到托盘图标文件 " + c.icon_file + "（在文件夹 " + c.working_folder + " 里找过）：" +
                std::string(message),
            "把 quellin.ico 放回程序所在的文件夹（重新解压或安装即可），并从这个文件夹启动 quellin.exe。"};
  }
  return {"托盘图标无法显示：" + std::string(message),
          "请注销后重新登录 Windows 再启动；还不行，请联系技术支持并提供日志文件。"};
}

}  // namespace

std::string StartupFailureText(std::string_view fatal_message, const StartupFailureContext& context) {
  Explained e;
  if (fatal_message.starts_with(kConfigPrefix)) {
    e = ExplainConfig(fatal_message.substr(kConfigPrefix.size()), context);
  } else if (fatal_message.starts_with(kListenPrefix)) {
    e = ExplainListen(fatal_message.substr(kListenPrefix.size()), context);
  } else {
    // The fallback: any fatal line with neither prefix is explained as a tray failure.
    e = ExplainTray(fatal_message, context);
  }
  return "原因：" + e.reason + "\n\n怎么办：" + e.advice + "\n\n日志文件：" + context.log_file + "\n\n（本窗口 " +
         std::to_string(platform::kFailureDialogTimeout.count()) + " 秒后自动关闭）";
}

void ShowStartupFailure(std::string_view fatal_message, const std::string& port) {
  StartupFailureContext context;
  // The relative names are looked up from the current folder, which need not be the program's own,
  // so the text shows the folder really used.
  context.working_folder = platform::NativePath(platform::CurrentFolder());
  // In debug mode (-debug) the log goes to standard output, not to a file.
  context.log_file = tavlib::common::log::Logger.Output() == 1
                         ? std::string("（调试模式：日志写在标准输出上）")
                         : platform::NativePath(platform::CurrentFolder() + "/" +
                                                tavlib::common::log::GetLogFileFullPath());
  context.port = port;
  // Written out here, not taken from notifyIcon; ExplainTray searches for it and shows it.
  context.icon_file = "./quellin.ico";
  platform::ShowFailureDialog(StartupFailureText(fatal_message, context));
}

}  // namespace pkg::tray
