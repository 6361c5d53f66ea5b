// Start-up and shutdown of the real binary: options, configuration failures,
// the log file and its first lines, the exit statuses.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using support::ServiceProcess;
using support::TempDir;

const std::string kUsage = "Usage of " + support::ServiceProgramName() + ":\n  -debug\n    \tisDebug\n";
const std::regex kLogLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4})\t(info|error|fatal)\t[^\t/]+/[^\t]+:\d+\t.*)");

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The messages of the log lines, in order (call-stack lines dropped).
std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& line : Lines(text))
    if (std::regex_match(line, kLogLine)) out.push_back(line.substr(line.rfind('\t') + 1));
  return out;
}

bool IsDir(const std::string& path) { return std::filesystem::is_directory(path); }

// A working folder with a written configuration (no icon: the POSIX tray needs none).
struct Workdir {
  TempDir dir;
  int port = support::FreePort();
  ServiceProcess proc{dir.path()};
  explicit Workdir(bool with_config = true) {
    if (with_config) proc.WriteConfig(support::TestConfig(dir.path(), port));
  }
};

TEST(Startup, LogsInOrderServesAndEndsWithZeroOnTerminationSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    Workdir w;
    ASSERT_TRUE(w.proc.Start());
    ASSERT_TRUE(w.proc.WaitListening(w.port)) << w.proc.Stderr();
    ASSERT_TRUE(w.proc.WaitForLog("初始化windows右键管理服务"));
    // The first endpoint report runs beside start-up; its failure line (the
    // test cloud answers nothing) comes before the stop, so the stop's own
    // line is the last.
    ASSERT_TRUE(w.proc.WaitForLog("/api/v1/quellin/localInfo")) << w.proc.Log();
    EXPECT_TRUE(std::filesystem::exists(w.proc.DbPath()));
    w.proc.Signal(sig);
    EXPECT_EQ(w.proc.Wait(), 0) << sig;

    std::string log = w.proc.Log();
    auto lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], kLogLine)) << lines[0];
    EXPECT_NE(lines[0].find("\tinfo\tsrc/main.cc:"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("\tVersion: v1.0.0")) << lines[0];

    // The start-up lines in their order, whatever the background jobs wrote between them.
    const std::vector<std::string> want = {
        "Version: v1.0.0",
        "==========服务端版本号：v1.0.0",
        "----------HTTP服务已启动 端口::" + std::to_string(w.port),
        "- - - - - - - - - - 初始化windows右键管理服务- - - - - - - - - -",
        "Server exiting",
    };
    auto messages = Messages(log);
    size_t at = 0;
    for (const auto& m : messages)
      if (at < want.size() && m == want[at]) ++at;
    EXPECT_EQ(at, want.size()) << log;
    EXPECT_EQ(messages.back(), "Server exiting") << log;
    EXPECT_EQ(w.proc.Stdout().find("Version: v1.0.0"), std::string::npos);
  }
}

TEST(Startup, SecondStartTheSameDayAppendsToTheSameFile) {
  Workdir w;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(w.proc.Start());
    ASSERT_TRUE(w.proc.WaitListening(w.port)) << w.proc.Stderr();
    w.proc.Signal(SIGTERM);
    ASSERT_EQ(w.proc.Wait(), 0);
  }
  auto messages = Messages(w.proc.Log());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Version: v1.0.0"), 2);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Server exiting"), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.dir / "logs"), {}), 1);
  struct stat st{};
  ASSERT_EQ(::stat(w.proc.LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Startup, DebugWritesEveryLineToStandardOutput) {
  Workdir w;
  ASSERT_TRUE(w.proc.Start({"-debug"}));
  ASSERT_TRUE(w.proc.WaitListening(w.port)) << w.proc.Stderr();
  ASSERT_TRUE(w.proc.WaitForLog("初始化windows右键管理服务"));
  // The first endpoint report runs beside start-up and logs its failure (no
  // cloud here) whenever it ends: let it end first, so "Server exiting" is last.
  ASSERT_TRUE(w.proc.WaitForLog("update_config_info.cc:"));
  w.proc.Signal(SIGTERM);
  ASSERT_EQ(w.proc.Wait(), 0);
  auto messages = Messages(w.proc.Stdout());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Version: v1.0.0");
  EXPECT_EQ(messages.back(), "Server exiting");
  EXPECT_TRUE(IsDir(w.dir / "logs"));  // the folder is still made
  EXPECT_FALSE(std::filesystem::exists(w.proc.LogPath()));
}

TEST(Startup, DebugFalseWritesTheLogFile) {
  Workdir w;
  ASSERT_TRUE(w.proc.Start({"--debug=false"}));
  ASSERT_TRUE(w.proc.WaitListening(w.port)) << w.proc.Stderr();
  w.proc.Signal(SIGTERM);
  ASSERT_EQ(w.proc.Wait(), 0);
  EXPECT_EQ(Messages(w.proc.Log()).front(), "Version: v1.0.0");
}

TEST(Startup, BadOptionsPrintUsageAndEndWithTwoBeforeAnyLogLine) {
  struct Case {
    std::vector<std::string> args;
    std::string stderr_text;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x\n" + kUsage},
      {{"-debug=maybe"}, "invalid boolean value \"maybe\" for -debug: parse error\n" + kUsage},
      {{"-h"}, kUsage},
      {{"-help"}, kUsage},
  };
  for (const auto& c : cases) {
    Workdir w;
    ASSERT_TRUE(w.proc.Start(c.args));
    EXPECT_EQ(w.proc.Wait(), 2) << c.args[0];
    EXPECT_EQ(w.proc.Stderr(), c.stderr_text) << c.args[0];
    EXPECT_EQ(w.proc.Stdout(), "") << c.args[0];
    EXPECT_FALSE(std::filesystem::exists(w.dir / "logs")) << c.args[0];
  }
}

// A key given twice in different letter case is named in an error line; the
// service still starts with the value decoding picked.
TEST(Startup, AKeyTwiceInDifferentCaseIsNamed) {
  Workdir w;
  auto config = support::TestConfig(w.dir.path(), w.port);
  config["ApiToken"] = "s3cret";
  config["apitoken"] = "";
  config["Url"]["quellinurl"] = "http://127.0.0.1:1";
  w.proc.WriteConfig(config);
  ASSERT_TRUE(w.proc.Start());
  ASSERT_TRUE(w.proc.WaitListening(w.port)) << w.proc.Stderr();
  ASSERT_TRUE(w.proc.WaitForLog("ApiToken, apitoken"));
  std::string log = w.proc.Log();
  EXPECT_NE(log.find("\terror\t"), std::string::npos) << log;
  EXPECT_NE(log.find("只有一个生效：Url.QuellinUrl, Url.quellinurl"), std::string::npos) << log;
}

TEST(Startup, UnreadableConfigurationEndsWithOneBeforeTheDatabaseExists) {
  // Under Wine each of these starts shows its failure dialog first; the
  // dialog, its text and the exit status are StartupFailure's test there.
  if (support::TestsWindowsBinary()) GTEST_SKIP() << "covered under Wine by StartupFailure";
  struct Case {
    const char* content;  // nullptr: no file
    std::string fatal;
  } cases[] = {
      {nullptr, "打开配置文件报错：open ./quellin.json: no such file or directory"},
      {"{\"Port\":8080}", "打开配置文件报错：json: cannot unmarshal number into Go struct field AppConfig.Port of type string"},
      {"", "打开配置文件报错："},
      // A token with blanks around it could never match a request's.
      {"{\"ApiToken\":\"s3cret \"}", "打开配置文件报错：ApiToken 的首尾不能有空白字符"},
      {"{\"apitoken\":\"\\ts3cret\"}", "打开配置文件报错：ApiToken 的首尾不能有空白字符"},
      // Saved by an editor in a legacy code page: a GBK folder name.
      {"{\"ImagePath\":\"D:\\\\\xD5\xD5\xC6\xAC\"}",
       "打开配置文件报错：not UTF-8: invalid byte 0xD5 at byte offset 18 (line 1, column 19); the file is in "
       "another encoding (a legacy code page such as GBK): save the file as UTF-8"},
      // A Windows path as typed, with single backslashes: line and column
      // (in characters) of the character after the backslash.
      {"{\r\n  \"Port\": \"8090\",\r\n  \"ImagePath\": \"D:\\抓拍图片\"\r\n}\r\n",
       "打开配置文件报错：invalid character '\\xe6' in string escape at byte offset 41 (line 3, column 20)"},
  };
  for (const auto& c : cases) {
    Workdir w(false);
    if (c.content) w.proc.WriteConfigText(c.content);
    ASSERT_TRUE(w.proc.Start());
    EXPECT_EQ(w.proc.Wait(), 1);
    std::string log = w.proc.Log();
    auto lines = Lines(log);
    ASSERT_GE(lines.size(), 3u) << log;
    EXPECT_TRUE(lines[0].ends_with("\tVersion: v1.0.0"));
    EXPECT_NE(lines[1].find("\tfatal\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\t" + c.fatal), std::string::npos) << lines[1];
    EXPECT_FALSE(std::filesystem::exists(w.proc.DbPath()));
  }
}

TEST(Startup, DatabaseThatCannotBeOpenedEndsWithTwo) {
  Workdir w;
  std::filesystem::create_directory(w.proc.DbPath());  // a folder where the file should be
  ASSERT_TRUE(w.proc.Start());
  EXPECT_EQ(w.proc.Wait(), 2);
  std::string err = w.proc.Stderr();
  ASSERT_FALSE(err.empty());
  // The same text is logged at error level first.
  std::string first_line = err.substr(0, err.find('\n'));
  EXPECT_NE(w.proc.Log().find("\terror\t"), std::string::npos);
  EXPECT_NE(w.proc.Log().find(first_line), std::string::npos) << err;
}

TEST(Startup, SecondInstanceOnTheSamePortEndsWithOne) {
  // Under Wine the second start shows the port-in-use dialog while the first
  // one's dialog watcher also runs; StartupFailure checks that dialog there.
  if (support::TestsWindowsBinary()) GTEST_SKIP() << "covered under Wine by StartupFailure";
  Workdir w;
  ASSERT_TRUE(w.proc.Start());
  ASSERT_TRUE(w.proc.WaitListening(w.port)) << w.proc.Stderr();
  ServiceProcess second(w.dir.path());
  ASSERT_TRUE(second.Start());
  EXPECT_EQ(second.Wait(), 1);
  bool found = false;
  for (const auto& line : Lines(w.proc.Log()))
    if (std::regex_match(line, kLogLine) && line.find("\tfatal\t") != std::string::npos &&
        line.find("\tListen: ") != std::string::npos)
      found = true;
  EXPECT_TRUE(found) << w.proc.Log();
  EXPECT_TRUE(w.proc.Running());
  w.proc.Signal(SIGTERM);
  EXPECT_EQ(w.proc.Wait(), 0);
}

TEST(Startup, MissingShopCodeIsAnErrorLineWithStackAndServingGoesOn) {
  Workdir w(false);
  auto config = support::TestConfig(w.dir.path(), w.port);
  config.erase("ShopCode");
  w.proc.WriteConfig(config);
  ASSERT_TRUE(w.proc.Start());
  ASSERT_TRUE(w.proc.WaitListening(w.port)) << w.proc.Stderr();
  w.proc.Signal(SIGTERM);
  ASSERT_EQ(w.proc.Wait(), 0);
  auto lines = Lines(w.proc.Log());
  auto it = std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.ends_with("\t店铺编号未配置"); });
  ASSERT_NE(it, lines.end()) << w.proc.Log();
  EXPECT_NE(it->find("\terror\t"), std::string::npos);
  ASSERT_NE(it + 1, lines.end());
  EXPECT_FALSE(std::regex_match(*(it + 1), kLogLine)) << "a call stack follows: " << *(it + 1);
  // The stack's frames name the program file they are in.
  std::string stack;
  for (auto s = it + 1; s != lines.end() && !std::regex_match(*s, kLogLine); ++s) stack += *s + "\n";
  std::transform(stack.begin(), stack.end(), stack.begin(), [](unsigned char ch) { return std::tolower(ch); });
  EXPECT_NE(stack.find("quellin"), std::string::npos) << stack;
}

TEST(Startup, EmptyPortListensOnASystemChosenPort) {
  Workdir w(false);
  auto config = support::TestConfig(w.dir.path(), w.port);
  config["Port"] = "";
  w.proc.WriteConfig(config);
  ASSERT_TRUE(w.proc.Start());
  ASSERT_TRUE(w.proc.WaitForLog("初始化windows右键管理服务"));
  EXPECT_NE(w.proc.Log().find("\t----------HTTP服务已启动 端口::\n"), std::string::npos) << w.proc.Log();
  EXPECT_TRUE(w.proc.Running());
  w.proc.Signal(SIGTERM);
  EXPECT_EQ(w.proc.Wait(), 0);
}

TEST(Startup, LogFolderOrFileThatCannotBeMadeEndsTheProcessOnStandardError) {
  {
    // "logs" is a dangling link: the day's file is missing and the folder cannot be made.
    Workdir w;
    std::filesystem::create_symlink(w.dir / "nowhere", w.dir / "logs");
    ASSERT_TRUE(w.proc.Start());
    EXPECT_EQ(w.proc.Wait(), 2);
    std::string folder = support::ServicePath(std::filesystem::canonical(w.dir.path()).string()) + "/logs/";
    EXPECT_EQ(w.proc.Stderr(), "mkdir " + folder + ": file exists\n");
    EXPECT_EQ(w.proc.Stdout(), "");
  }
  {
    // "logs" is a file: the day's file cannot be opened.
    Workdir w;
    support::WriteFile(w.dir / "logs", "");
    ASSERT_TRUE(w.proc.Start());
    if (support::TestsWindowsBinary()) {
      // Windows finds no day's file behind a file named "logs" and then
      // refuses to make the folder over that file.
      EXPECT_EQ(w.proc.Wait(), 2);
      std::string folder = support::ServicePath(std::filesystem::canonical(w.dir.path()).string()) + "/logs/";
      EXPECT_EQ(w.proc.Stderr(), "mkdir " + folder + ": not a directory\n");
      EXPECT_FALSE(std::filesystem::exists(w.proc.DbPath()));
      return;
    }
    EXPECT_EQ(w.proc.Wait(), 1);
    EXPECT_TRUE(std::regex_match(
        w.proc.Stderr(),
        std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d init logger error: open logs/log\d{8}\.log: not a directory\n)")))
        << w.proc.Stderr();
    EXPECT_FALSE(std::filesystem::exists(w.proc.DbPath()));
  }
}

}  // namespace
