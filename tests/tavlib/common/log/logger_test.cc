/*
 * Tests the logger's text helpers on fixed inputs, then the logger itself by reading back what it
 * wrote. The fixture points a TavLogger at a descriptor opened on a file in a fresh folder, and
 * each test reads that file again through Lines() or ReadFile. One regular expression, kLine,
 * decides what counts as a log line, which also tells log lines from call stack lines.
 */
#include "tavlib/common/log/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavlib::common::log {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(FormatLogTime, LocalWallClockWithMillisecondsAndOffset) {
  // 2024-01-15T02:20:30.123Z
  const system_clock::time_point t{milliseconds(1705285230123)};
  struct Case {
    int offset;
    const char* want;
  } cases[] = {
      {8 * 3600, "2024-01-15T10:20:30.123+0800"},
      {0, "2024-01-15T02:20:30.123Z"},
      {-(3 * 3600 + 30 * 60), "2024-01-14T22:50:30.123-0330"},
      {5 * 3600 + 45 * 60, "2024-01-15T08:05:30.123+0545"},
  };
  // The offset is in seconds and moves the wall clock: 02:20:30 UTC less 3 h 30 min is 22:50:30 on
  // the day before, written with -0330. Offset 0 is written as Z.
  for (const auto& c : cases) EXPECT_EQ(FormatLogTime(t, c.offset), c.want) << c.offset;
  // Milliseconds keep three digits, so 7 becomes .007.
  EXPECT_EQ(FormatLogTime(system_clock::time_point{milliseconds(1705285230007)}, 0), "2024-01-15T02:20:30.007Z");
}

TEST(FormatCaller, LastFolderAndFileName) {
  EXPECT_EQ(FormatCaller("/work/main/src/pkg/setting/app_config.cc", 42), "setting/app_config.cc:42");
  EXPECT_EQ(FormatCaller("setting/app_config.cc", 7), "setting/app_config.cc:7");
  EXPECT_EQ(FormatCaller("main.cc", 3), "main.cc:3");
  EXPECT_EQ(FormatCaller("/main.cc", 3), "/main.cc:3");
}

TEST(GetLogFileFullPath, DayFileUnderLogs) {
  EXPECT_TRUE(std::regex_match(GetLogFileFullPath(), std::regex(R"(logs/log20\d{6}\.log)"))) << GetLogFileFullPath();
}

// Opens the file before each test and closes it after; the folder member removes the file when the
// fixture is destroyed.
class LoggerToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "out.log";
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd_, 0);
    logger_.SetOutput(fd_);
  }
  void TearDown() override { ::close(fd_); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(support::ReadFile(path_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  support::TempDir dir_;
  std::string path_;
  int fd_ = -1;
  TavLogger logger_;
};

// The caller field must name this very file, so a level method that reported a place inside the
// logger would not match.
const std::regex kLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4})\t(info|error|fatal)\tlog/logger_test\.cc:\d+\t.*)");

TEST_F(LoggerToFile, InfoIsOneLineOfFourTabSeparatedFields) {
  logger_.Info("Version: v1.0.0");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
  EXPECT_NE(lines[0].find("\tinfo\t"), std::string::npos);
  EXPECT_TRUE(lines[0].ends_with("\tVersion: v1.0.0"));
}

TEST_F(LoggerToFile, ErrorIsFollowedByTheCallStack) {
  // __LINE__ + 1 is the line of the call just below; nothing may be put between the two.
  const int error_line = __LINE__ + 1;
  logger_.Error("店铺编号未配置");
  const int info_line = __LINE__ + 1;
  logger_.Info("after");
  auto lines = Lines();
  // More than three lines means the error line, at least two stack lines and the closing info
  // line.
  ASSERT_GT(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\terror\tlog/logger_test.cc:" + std::to_string(error_line) + "\t店铺编号未配置"))
      << lines[0];
  // Stack lines are not log lines; the next log line follows them.
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_FALSE(std::regex_match(lines[i], kLine)) << lines[i];
  EXPECT_TRUE(lines.back().ends_with("\tinfo\tlog/logger_test.cc:" + std::to_string(info_line) + "\tafter"))
      << lines.back();
}

TEST_F(LoggerToFile, MultiLineMessageIsKeptAsWritten) {
  logger_.Info("a\nb");
  // The line break is not escaped, so such a message spans two lines of the file.
  EXPECT_TRUE(support::ReadFile(path_).ends_with("\ta\nb\n"));
}

TEST_F(LoggerToFile, ConcurrentLinesNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) logger_.Info("thread " + std::to_string(t) + " line " + std::string(100, 'x'));
    });
  for (auto& th : threads) th.join();
  auto lines = Lines();
  // 8 threads of 200 messages give 1600 lines; a message split by another would change the count
  // or fail the pattern below.
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, kLine)) << line;
}

TEST_F(LoggerToFile, FatalWritesLineAndStackThenExitsWithOne) {
  // Fatal ends the process, so EXPECT_EXIT runs it in a child. The child writes through the
  // inherited descriptor, and the parent then reads the result from the same file.
  EXPECT_EXIT(logger_.Fatal("Listen: boom"), ::testing::ExitedWithCode(1), "");
  auto lines = Lines();
  ASSERT_GT(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\tListen: boom")) << lines[0];
  EXPECT_NE(lines[0].find("\tfatal\t"), std::string::npos);
}

}  // namespace
}  // namespace tavlib::common::log
