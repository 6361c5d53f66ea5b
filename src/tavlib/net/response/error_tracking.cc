#include "tavlib/net/response/error_tracking.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/http_transport.h"
#include "tavlib/common/log/logger.h"

namespace tavlib::net::response {

namespace {

// A report that cannot be delivered is dropped; its answer is never read.
void Send(const std::string& url, const std::string& body) {
  platform::TransportRequest req;
  req.method = "POST";
  req.url = url;
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = body;
  req.wants_body = [](int) { return false; };
  (void)platform::DefaultTransport().RoundTrip(req);
}

// The process's one error-tracking client: a bounded queue and the thread
// that sends it, started with the first report. It lives until the process
// ends (never destroyed, so exit never waits for a hung endpoint).
class Sender {
 public:
  static Sender& Instance() {
    static Sender* sender = new Sender;  // intentionally never destroyed
    return *sender;
  }

  void Post(std::string url, std::string body) {
    size_t dropped = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (queue_.size() >= kMaxQueuedErrorReports) {
        dropped = ++dropped_;
      } else {
        queue_.emplace_back(std::move(url), std::move(body));
        if (!started_) {
          started_ = true;
          // The HTTP library's own set-up is not safe against other
          // threads, and racing the process's exit it crashed.
          platform::InitTransport();
          std::thread([this] { Run(); }).detach();
        }
      }
    }
    if (dropped == 0) {
      cv_.notify_one();
      return;
    }
    // 1, 10, 100, ... so that a flood of reports cannot flood the log too.
    size_t mark = 1;
    while (mark < dropped) mark *= 10;
    if (mark == dropped)
      tavlib::common::log::Logger.Error("错误上报队列已满，已丢弃 " + std::to_string(dropped) + " 条错误报告");
  }

 private:
  Sender() = default;

  void Run() {
    for (;;) {
      std::pair<std::string, std::string> report;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        report = std::move(queue_.front());
        queue_.pop_front();
      }
      Send(report.first, report.second);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, std::string>> queue_;  // guarded by mu_: url, body
  size_t dropped_ = 0;                                     // guarded by mu_
  bool started_ = false;                                   // guarded by mu_
};

}  // namespace

void ReportError(const std::string& message, const std::vector<std::pair<std::string, std::string>>& tags) {
  const char* url = std::getenv(kErrorTrackingEnv);
  if (url == nullptr || *url == '\0') return;
  nlohmann::ordered_json report;
  report["message"] = message;
  report["tags"] = nlohmann::ordered_json::object();
  for (const auto& [k, v] : tags) report["tags"][k] = v;
  Sender::Instance().Post(url, report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace tavlib::net::response
