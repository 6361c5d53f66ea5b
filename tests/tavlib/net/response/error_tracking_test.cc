#include "tavlib/net/response/error_tracking.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/fake_cloud.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "tavlib/common/log/logger.h"

namespace tavlib::net::response {
namespace {

int ThreadCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// Sets ERROR_TRACKING_URL for one test.
struct TrackingURL {
  explicit TrackingURL(const std::string& url) { setenv(kErrorTrackingEnv, url.c_str(), 1); }
  ~TrackingURL() { unsetenv(kErrorTrackingEnv); }
};

// Listed first: the other test leaves reports of a hung endpoint behind.
TEST(ErrorTracking, TextThatIsNotUtf8IsReplacedNotThrownOn) {
  support::FakeCloud sink;
  sink.Answer("/report", {.status = 200, .body = "{}"});
  TrackingURL url(sink.BaseURL() + "/report");
  EXPECT_NO_THROW(ReportError("bad \xFF text", {{"TenantID", "\xC3"}, {"ShopCode", "S1"}}));
  ASSERT_TRUE(sink.WaitForRequests("/report", 1));
  auto j = nlohmann::json::parse(sink.RequestsTo("/report")[0].body);
  EXPECT_EQ(j["message"], "bad \xEF\xBF\xBD text");
  EXPECT_EQ(j["tags"]["TenantID"], "\xEF\xBF\xBD");
  EXPECT_EQ(j["tags"]["ShopCode"], "S1");
}

// An endpoint that takes connections and never answers: reports queue for the
// one sender thread; past the queue's bound they are dropped and counted.
TEST(ErrorTracking, AHungEndpointHoldsOneThreadAndDropsThePastTheQueue) {
  int port = 0;
  int listener = support::ListenLoopback(&port);
  ASSERT_GE(listener, 0);
  TrackingURL url("http://127.0.0.1:" + std::to_string(port) + "/report");

  support::TempDir dir;
  std::string log = dir / "log.txt";
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  int saved = tavlib::common::log::Logger.Output();
  tavlib::common::log::Logger.SetOutput(fd);
  const int before = ThreadCount();
  for (int i = 0; i < 2000; ++i) ReportError("店铺编号为空", {{"ServiceName", "svc.Op"}});
  const int during = ThreadCount();
  tavlib::common::log::Logger.SetOutput(saved);
  ::close(fd);
  ::close(listener);  // the queued reports now fail at once

  EXPECT_LE(during - before, 1) << "threads before " << before << ", during " << during;
  std::string text = support::ReadFile(log);
  for (int dropped : {1, 10, 100, 1000})
    EXPECT_NE(text.find("错误上报队列已满，已丢弃 " + std::to_string(dropped) + " 条错误报告"), std::string::npos)
        << dropped << "\n" << text;
}

}  // namespace
}  // namespace tavlib::net::response
