#include "platform/child_process.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Sums the bytes it reads until the parent ends its side; exits with the sum's low byte.
int SumUntilEnd(int channel) {
  std::uint8_t sum = 0;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(channel, buf, sizeof buf);
    if (n <= 0) return sum;
    for (ssize_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + static_cast<unsigned char>(buf[i]));
  }
}

TEST(ChildProcess, StreamsInputAndReportsTheExitCode) {
  ASSERT_TRUE(ChildProcessesSupported());
  auto child = ChildProcess::Start(SumUntilEnd);
  ASSERT_TRUE(child.ok()) << child.status().message();
  // More than a socket buffer holds, so that sending has to wait for the child.
  std::string bytes(1 << 20, '\x01');
  ASSERT_TRUE(child->Send(bytes, 5s).ok());
  ASSERT_TRUE(child->Send("\x05", 5s).ok());
  auto code = child->Wait(5s);
  ASSERT_TRUE(code.ok()) << code.status().message();
  EXPECT_EQ(*code, ((1 << 20) + 5) % 256);
}

TEST(ChildProcess, ACrashOrAStallFailsOnlyTheChild) {
  {
    // A real crash: the default action, not a sanitizer's handler that would exit with a status.
    auto child = ChildProcess::Start([](int) -> int {
      std::signal(SIGSEGV, SIG_DFL);
      std::raise(SIGSEGV);
      return 0;
    });
    ASSERT_TRUE(child.ok());
    auto code = child->Wait(5s);
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.status().message(), "child killed by signal " + std::to_string(SIGSEGV));
  }
  {
    // A child that takes nothing: sending fails at its bound, and so does waiting.
    auto child = ChildProcess::Start([](int) {
      std::this_thread::sleep_for(60s);
      return 0;
    });
    ASSERT_TRUE(child.ok());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->Send(std::string(16 << 20, 'x'), 200ms).ok());
    auto code = child->Wait(200ms);
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.status().message(), "child killed: not done in time");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
  {
    // One that ends early: sending to it fails instead of raising SIGPIPE.
    auto child = ChildProcess::Start([](int) { return 3; });
    ASSERT_TRUE(child.ok());
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(child->Send(std::string(1 << 20, 'x'), 2s).ok());
    auto code = child->Wait(2s);
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 3);
  }
}

}  // namespace
}  // namespace platform
