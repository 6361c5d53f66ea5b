// Error reports of failed identities against an endpoint that never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/loopback.h"
#include "support/service_process.h"

namespace {

// The Threads: line of /proc/<pid>/status.
int Threads(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// 2,000 requests without an identity, each reported to an endpoint that takes
// the connection and never answers: one sender thread holds them, the rest
// wait in its bounded queue or are dropped and counted in the log. (Before,
// each report started a thread of its own that hung for 15 s.)
TEST(ErrorReports, AHungEndpointCostsOneThread) {
  if (support::TestsWindowsBinary()) GTEST_SKIP() << "counts the threads of a Linux process";
  int port = 0;
  int listener = support::ListenLoopback(&port);
  ASSERT_GE(listener, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/report";

  support::ServiceFixture svc(nullptr, {"ERROR_TRACKING_URL=" + url});
  ASSERT_TRUE(svc.started) << svc.proc.Stderr();
  int most = 0;
  for (int i = 0; i < 2000; ++i) {
    auto r = support::HttpRequest(svc.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=x");
    ASSERT_EQ(r.status, 500) << r.body;
    if (i % 100 == 99) most = std::max(most, Threads(svc.proc.pid()));
  }
  EXPECT_GT(most, 0);
  EXPECT_LT(most, 100);
  EXPECT_TRUE(svc.proc.WaitForLog("错误上报队列已满，已丢弃 1000 条错误报告")) << svc.proc.Log().substr(0, 2000);
  ::close(listener);
}

}  // namespace
