// 256 connections that send their request headers one byte a second: normal
// requests are still answered the whole time, and each slow connection is
// closed by the server about 15 s after it was accepted (the read limit of a
// request), long before its headers could be complete.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/loopback.h"
#include "support/service_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct SlowConn {
  int fd = -1;
  Clock::time_point opened;
  Clock::time_point closed{};
  bool done = false;
  size_t sent = 0;
};

TEST(SlowHeaders, SlowConnectionsAreCutAndOthersStillServed) {
  constexpr int kSlow = 256;
  // Longer than 15 bytes, so no request is complete before the limit.
  const std::string request =
      "GET /api/v1/quellin/getCameraInfo?computerName=PC HTTP/1.1\r\nHost: 127.0.0.1\r\ntenantId: 1\r\n\r\n";
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();

  std::vector<SlowConn> conns(kSlow);
  for (auto& c : conns) {
    c.fd = support::ConnectLoopback(f.port);
    ASSERT_GE(c.fd, 0);
    c.opened = Clock::now();
  }

  const auto start = Clock::now();
  auto next_byte = start;
  int normal_answered = 0, normal_failed = 0, open = kSlow;
  while (open > 0 && Clock::now() - start < 30s) {
    const auto now = Clock::now();
    if (now >= next_byte) {
      for (auto& c : conns) {
        if (c.done || c.sent >= request.size()) continue;
        if (::send(c.fd, request.data() + c.sent, 1, MSG_NOSIGNAL) == 1) ++c.sent;
      }
      next_byte += 1s;
      // A normal client meanwhile gets its answer.
      auto r = support::HttpRequest(f.port, "GET", "/api/v1/quellin/getCameraInfo?computerName=PC",
                                    "", support::Identity(), 5);
      (r.status != 0 ? normal_answered : normal_failed)++;
    }
    std::vector<pollfd> fds;
    std::vector<SlowConn*> who;
    for (auto& c : conns) {
      if (c.done) continue;
      fds.push_back({c.fd, POLLIN, 0});
      who.push_back(&c);
    }
    ::poll(fds.data(), fds.size(), 100);
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      char buf[512];
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;  // a closing answer; the end follows
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      who[i]->done = true;
      who[i]->closed = Clock::now();
      ::close(who[i]->fd);
      --open;
    }
  }

  EXPECT_EQ(open, 0) << "slow connections left open after 30 s";
  EXPECT_EQ(normal_failed, 0);
  EXPECT_GT(normal_answered, 10);
  for (auto& c : conns) {
    if (!c.done) {
      ::close(c.fd);
      continue;
    }
    auto held = std::chrono::duration_cast<std::chrono::milliseconds>(c.closed - c.opened).count();
    EXPECT_GE(held, 14000);
    EXPECT_LE(held, 20000);
    EXPECT_LT(c.sent, request.size());
  }
  EXPECT_TRUE(f.proc.Running());
}

}  // namespace
