/*
 * Sends requests straight into an Engine, with no server or socket, and checks what Recovery and
 * RequestLogger make of handlers that throw and of targets with awkward bytes. Most tests take
 * their engine from Guarded, build a Context, capture the standard streams around Serve, then
 * inspect both the Context and the captured text. Fault reports are expected on stderr and the
 * request log line on stdout.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "tavlib/net/http_server/engine.h"
#include "tavlib/net/http_server/recovery.h"
#include "tavlib/net/http_server/request_logger.h"
#include "tavlib/net/http_server/test_context.h"

namespace tavlib::net::http_server {
namespace {

using testing::MakeContext;

Engine Guarded() {
  Engine e;
  // Order matters: the first middleware added is the outermost, so the logger runs around Recovery
  // and sees the 500 it sets rather than a passing exception.
  e.Use(RequestLogger());
  e.Use(Recovery());
  e.Handle("GET", "/boom", [](Context& c) {
    c.SetHeader("X-Set-Before", "1");
    throw std::out_of_range("index 3 out of range");
  });
  e.Handle("GET", "/half", [](Context& c) {
    c.Write(202, "text/plain", "partial");
    throw std::runtime_error("late fault");
  });
  e.Handle("GET", "/ok", [](Context& c) { c.Write(200, "text/plain", "fine"); });
  return e;
}

TEST(RecoveryTest, FaultAnswers500EmptyAndReportsWithoutTheSecret) {
  Engine e = Guarded();
  // One header whose value must be masked and one that must appear in full, so masking everything
  // would fail as well as masking nothing.
  Context c = MakeContext("GET", "/boom?x=1", {{"Authorization", "Bearer top-secret"}, {"tenantId", "9"}});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  e.Serve(c);
  // Both captures end before the first EXPECT, because gtest prints failures to stdout and they
  // would vanish into the captured text.
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(c.StatusCode(), 500);
  EXPECT_EQ(c.Res().body, "");
  EXPECT_NE(err.find("GET /boom?x=1"), std::string::npos) << err;
  EXPECT_NE(err.find("Authorization: *"), std::string::npos) << err;
  EXPECT_NE(err.find("tenantId: 9"), std::string::npos) << err;
  EXPECT_NE(err.find("index 3 out of range"), std::string::npos) << err;
  EXPECT_EQ(err.find("top-secret"), std::string::npos) << err;
  // The request logger, outside the guard, still logs the answer.
  EXPECT_NE(out.find("| 500 |"), std::string::npos) << out;

  // The engine goes on serving.
  Context next = MakeContext("GET", "/ok");
  ::testing::internal::CaptureStdout();
  e.Serve(next);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(next.Res().body, "fine");
}

TEST(RecoveryTest, WhatWasWrittenBeforeTheFaultStands) {
  Engine e = Guarded();
  Context c = MakeContext("GET", "/half");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  e.Serve(c);
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  // The handler had already written its answer when it threw, so Recovery keeps the 202; /boom had
  // only set a header and becomes a 500.
  EXPECT_EQ(c.StatusCode(), 202);
  EXPECT_EQ(c.Res().body, "partial");
}

// Running out of memory fails the request as a refusal: 503, the envelope on
// an API route, plain text elsewhere.
TEST(RecoveryTest, OutOfMemoryAnswers503) {
  Engine e;
  e.Use(Recovery());
  auto out_of_memory = [](Context& c) {
    // Set before the throw so that the type check below proves the refusal replaces a Content-Type
    // the handler had already chosen.
    c.SetHeader("Content-Type", "text/csv");
    throw std::bad_alloc();
  };
  e.Handle("GET", "/api/v1/x", out_of_memory);
  e.Handle("GET", "/x", out_of_memory);
  struct Case {
    const char* target;
    const char* type;
    std::string body;
  };
  for (const Case& t :
       {Case{"/api/v1/x", "application/json; charset=utf-8",
             R"({"code":503,"data":{"resultCode":"500","resultData":"服务繁忙，请稍后重试"},"msg":"服务繁忙，请稍后重试"})"},
        Case{"/x", "text/plain; charset=utf-8", "503 Service Unavailable"}}) {
    Context c = MakeContext("GET", t.target);
    ::testing::internal::CaptureStderr();
    e.Serve(c);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.StatusCode(), 503) << t.target;
    EXPECT_EQ(c.ResponseHeader("Content-Type"), t.type) << t.target;
    EXPECT_EQ(c.Res().body, t.body) << t.target;
  }
}

TEST(RequestLoggerTest, OneLineWithStatusClientMethodAndPathWithQuery) {
  Engine e = Guarded();
  Context c = MakeContext("GET", "/nowhere?a=1&b=%20");
  ::testing::internal::CaptureStdout();
  e.Serve(c);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Needed before the next check: on an empty string size() - 1 wraps round to npos, which is also
  // what find returns, so the two would compare equal.
  ASSERT_FALSE(out.empty());
  // The first newline is also the last character, which means exactly one complete line.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  for (const char* part : {"| 404 |", "127.0.0.1", "GET", "\"/nowhere?a=1&b=%20\""}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << " in " << out;
  }
}

// The logged path is the target as received, escaped: a decoded %0A or a
// raw quote or control byte cannot end the line or the quoted field.
TEST(RequestLoggerTest, ThePathIsLoggedAsReceivedAndEscaped) {
  Engine e = Guarded();
  struct Case {
    std::string target;
    std::string logged;
  };
  // Percent escapes stay undecoded; a quote, backslash, newline, 0x7F and 0xE4 each become \x and
  // two upper-case hex digits; an absolute target loses its scheme and host.
  for (const Case& t : {Case{"/a%0Aerror%09src/main.cc:1", "\"/a%0Aerror%09src/main.cc:1\""},
                        Case{"/q\"x\\y\nz\x7f\xe4", "\"/q\\x22x\\x5Cy\\x0Az\\x7F\\xE4\""},
                        Case{"http://host/p?a=%0D", "\"/p?a=%0D\""}}) {
    Context c = MakeContext("GET", t.target);
    ::testing::internal::CaptureStdout();
    e.Serve(c);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_NE(out.find(t.logged), std::string::npos) << t.logged << " in " << out;
  }
}

}  // namespace
}  // namespace tavlib::net::http_server
