// 1,100 idle connections against a service started under the usual soft
// limit of 1,024 descriptors: it raises its own limit at start, so a normal
// request is still answered at once (not only after the idle deadline has
// closed the others), and a connection opened before the flood goes on
// being served.

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/loopback.h"
#include "support/service_process.h"

namespace {

constexpr rlim_t kUsualSoftLimit = 1024;
constexpr int kIdle = 1100;

// The soft and hard descriptor limits of a process, from /proc.
std::string OpenFileLimits(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Max open files", 0) == 0) {
      std::istringstream words(line.substr(14));
      std::string soft, hard;
      words >> soft >> hard;
      return soft + " " + hard;
    }
  }
  return "";
}

TEST(IdleConnections, ANormalRequestIsAnsweredBeside1100IdleOnes) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < 2 * kIdle + 100) GTEST_SKIP() << "hard descriptor limit too low: " << own.rlim_max;

  // The service inherits the usual soft limit; this process takes its own
  // back at once (it needs more for its side of the connections).
  rlimit usual = own;
  usual.rlim_cur = kUsualSoftLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
  support::ServiceFixture f;
  rlimit raised = own;
  raised.rlim_cur = own.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  const std::string hard = std::to_string(own.rlim_max);
  EXPECT_EQ(OpenFileLimits(f.proc.pid()), hard + " " + hard);

  const std::string api = "/api/v1/quellin/getCameraInfo?computerSN=PC";
  int kept = support::ConnectLoopback(f.port);
  ASSERT_GE(kept, 0);
  std::vector<int> idle;
  for (int i = 0; i < kIdle; ++i) {
    int fd = support::ConnectLoopback(f.port);
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  auto start = std::chrono::steady_clock::now();
  // A client time-out well below the 15 s idle deadline.
  auto res = support::HttpRequest(f.port, "GET", api, "", support::Identity(), 5);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(res.status, 200) << res.error;
  std::printf("normal request beside %d idle connections answered in %lld ms\n", kIdle,
              static_cast<long long>(took.count()));

  const std::string request = "GET " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\ntenantId: 1\r\nshopCode: S1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(kept, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  char buf[16] = {};
  timeval tv{5, 0};
  ::setsockopt(kept, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ASSERT_GT(::read(kept, buf, sizeof buf - 1), 0);
  EXPECT_EQ(std::string(buf).substr(0, 12), "HTTP/1.1 200");
  ::close(kept);
  for (int fd : idle) ::close(fd);
  EXPECT_TRUE(f.proc.Running());
}

// Where the limit cannot be raised (hard limit 1,024), the descriptors do run
// out: the connections already open are still served, and once the idle ones
// go, new connections are accepted again.
TEST(IdleConnections, OutOfDescriptorsOpenConnectionsGoOnAndAcceptingResumes) {
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  rlimit tight{kUsualSoftLimit, kUsualSoftLimit};
  ASSERT_EQ(::prlimit(f.proc.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  const std::string api = "/api/v1/quellin/getCameraInfo?computerSN=PC";
  const std::string request = "GET " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\ntenantId: 1\r\nshopCode: S1\r\n\r\n";
  int kept = support::ConnectLoopback(f.port);
  ASSERT_GE(kept, 0);
  timeval tv{5, 0};
  ::setsockopt(kept, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto ask_kept = [&] {
    if (::write(kept, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return std::string();
    char buf[4096] = {};
    ssize_t n = ::read(kept, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)).substr(0, 12) : std::string();
  };
  ASSERT_EQ(ask_kept(), "HTTP/1.1 200");
  std::vector<int> idle;
  for (int i = 0; i < kIdle; ++i) {
    int fd = support::ConnectLoopback(f.port);  // the backlog takes what accept cannot
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_EQ(ask_kept(), "HTTP/1.1 200");
  for (int fd : idle) ::close(fd);
  ::close(kept);
  auto res = support::HttpRequest(f.port, "GET", api, "", support::Identity(), 10);
  EXPECT_EQ(res.status, 200) << res.error;
  EXPECT_TRUE(f.proc.Running());
}

}  // namespace
