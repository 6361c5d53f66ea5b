// Requests with parts too long for a header, and bodies over the limit,
// against the real service: each gets its status on a closed connection, the
// process goes on, and a refused body is answered through the middleware
// (CORS headers, a request-log line).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/loopback.h"
#include "support/service_process.h"

namespace {

// Sends `request` on a new connection and reads until the service closes it
// (or 10 s pass): the raw answer, and whether it was closed.
struct RawAnswer {
  // Holds everything received, status line and headers included. It stays empty if the connection
  // could not be made.
  std::string text;
  // Stays false after a failed connect or the 10 s time-out, so a test that expects true also
  // fails on those.
  bool closed = false;
};

// Sending and receiving share one loop because the service may answer and stop reading while much
// of a large request is still unsent. Sending everything first could block or fail before the
// answer was read.
RawAnswer Exchange(int port, const std::string& request) {
  RawAnswer out;
  int fd = support::ConnectLoopback(port);
  if (fd < 0) return out;
  size_t sent = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // POLLOUT is requested only while bytes remain. An idle socket is nearly always writable, so
    // keeping it would make poll return at once and the loop spin.
    pollfd p{fd, static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
    // The short wait lets the deadline be checked about ten times a second even when nothing
    // happens.
    if (::poll(&p, 1, 100) <= 0) continue;
    if (p.revents & POLLOUT) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the test program. A partial send is normal, and the next pass continues from
      // `sent`.
      ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      // Marking the request as sent ends only the writing. The loop keeps reading, so an answer
      // already on its way is still collected.
      if (n < 0 && errno != EAGAIN) sent = request.size();  // the service stopped reading
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        out.text.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        // Both an orderly end (0) and an error such as a connection reset count as closed.
        out.closed = true;
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

// Without a line break, find gives npos and the whole text is returned, so an empty answer yields
// an empty line.
std::string StatusLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

TEST(RequestLimits, OverlongPartsAreRefusedAndTheServiceGoesOn) {
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  const std::string api = "/api/v1/quellin/getCameraInfo?computerSN=PC";
  struct Case {
    const char* name;
    std::string request;
    std::string status_line;
    std::string body;  // how the answer ends
  };
  // The comparison is byte for byte, so key order and spacing matter. The HTTP status goes into
  // `code`, while `resultCode` is "500" for 414 and 431 alike.
  auto envelope = [](int code, const std::string& text) {
    return "{\"code\":" + std::to_string(code) + ",\"data\":{\"resultCode\":\"500\",\"resultData\":\"" + text +
           "\"},\"msg\":\"" + text + "\"}";
  };
  // The fourth request never ends its request line, so its answer must come before the header is
  // complete. Refused /images targets expect plain text, API targets the JSON envelope.
  const Case cases[] = {
      {"100 KB cookie", "GET " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + std::string(100000, 'c') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", envelope(431, "请求头过大")},
      {"long header name", "GET " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(65534, 'n') + ": 1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", envelope(431, "请求头过大")},
      {"long API target", "GET " + api + "&q=" + std::string(70000, 'q') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long", envelope(414, "请求地址过长")},
      {"target longer than the whole header", "GET " + api + "&q=" + std::string(1100000, 'q'),
       "HTTP/1.1 414 URI Too Long", envelope(414, "请求地址过长")},
      {"redirect of a long query", "GET /images?" + std::string(70000, 'q') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long", "414 URI Too Long"},
      {"trailing-slash redirect of a long query",
       "GET /images?" + std::string(65525, 'q') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 414 URI Too Long",
       "414 URI Too Long"},
      {"trailing-slash redirect of a long API query",
       "GET /api/v1/quellin/info/?" + std::string(65525, 'q') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long", envelope(414, "请求地址过长")},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawAnswer a = Exchange(f.port, tc.request);
    EXPECT_EQ(StatusLine(a.text), tc.status_line);
    // Including the blank line before the body pins the whole body, not just its tail.
    EXPECT_TRUE(a.text.ends_with("\r\n\r\n" + tc.body)) << a.text.substr(0, 400);
    // No request asks for the connection to be closed and HTTP/1.1 keeps it open by default, so
    // closing is the service's own act.
    EXPECT_TRUE(a.closed);
    ASSERT_TRUE(f.proc.Running()) << f.proc.Stderr();
    EXPECT_EQ(support::HttpRequest(f.port, "GET", api, "", support::Identity()).status, 200);
  }
}

TEST(RequestLimits, AnOversizedBodyIsAnsweredThroughTheMiddleware) {
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  // The declared length is 64 MiB plus one byte (67108864 + 1) and no body follows, so the refusal
  // must rest on the header alone.
  RawAnswer a = Exchange(f.port,
                         "POST /api/v1/quellin/uploadImages HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://shop\r\n"
                         "Content-Length: 67108865\r\nExpect: 100-continue\r\n\r\n");
  // An interim "100 Continue" would come first in the text and fail this check.
  EXPECT_EQ(StatusLine(a.text), "HTTP/1.1 413 Payload Too Large");
  EXPECT_TRUE(a.text.ends_with(
      "\r\n\r\n{\"code\":413,\"data\":{\"resultCode\":\"500\",\"resultData\":\"请求体过大\"},\"msg\":\"请求体过大\"}"))
      << a.text;
  EXPECT_NE(a.text.find("\r\nContent-Type: application/json; charset=utf-8\r\n"), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("\r\nAccess-Control-Allow-Credentials: false\r\n"), std::string::npos);
  EXPECT_TRUE(a.closed);
  // The request log (standard output) has its line.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The log line comes from another process and may arrive after the answer, hence the polling.
  while (f.proc.Stdout().find("| 413 |") == std::string::npos && std::chrono::steady_clock::now() < until) {
    ::usleep(20000);
  }
  EXPECT_NE(f.proc.Stdout().find("| 413 |"), std::string::npos) << f.proc.Stdout();
  EXPECT_NE(f.proc.Stdout().find("\"/api/v1/quellin/uploadImages\""), std::string::npos);
}

}  // namespace
