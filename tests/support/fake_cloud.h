#pragma once

// A stand-in for the cloud services in tests: a small HTTP/1.1 server on
// 127.0.0.1 (a free port chosen by the system) that records every request it
// receives and answers what the test told it for the request's path.
//
//   support::FakeCloud cloud;
//   cloud.Answer("/saas-quellin-service/api/v1/quellin/localInfo",
//                {.status = 200, .body = R"({"code":200})"});
//   ... point the code under test at cloud.BaseURL() + "/saas-quellin-service"
//   ASSERT_TRUE(cloud.WaitForRequests("/saas-quellin-service/api/v1/quellin/localInfo", 1));
//   auto reqs = cloud.RequestsTo("/saas-quellin-service/api/v1/quellin/localInfo");
//
// Paths are matched exactly and without the query. A path without an answer
// gets the default answer (404 "404 page not found" unless SetDefaultAnswer
// changed it). Each connection is served on a thread of its own, so a delayed
// answer holds up nobody else; the destructor cuts delays short and joins.
// Thread-safe.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace support {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path with query
  std::string path;    // without the query
  std::string query;   // after '?', undecoded; "" when none
  // Header names exactly as the client spelled them, in the order sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First value of a header, name compared without regard to letter case.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct CannedAnswer {
  int status = 200;
  // Sent as given, after the status line; Content-Length is added by the server.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waited before anything of the answer is written.
  std::chrono::milliseconds delay{0};
};

class FakeCloud {
 public:
  FakeCloud();
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;

  // The answer for every later request to `path` (replaces an earlier one).
  void Answer(const std::string& path, CannedAnswer answer);
  // Answers used one per request, in order, before falling back to Answer's.
  void AnswerOnce(const std::string& path, CannedAnswer answer);
  void SetDefaultAnswer(CannedAnswer answer);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
  // Waits until `path` has had at least `count` requests; false on time-out.
  bool WaitForRequests(const std::string& path, size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // The answer envelope of the cloud: {"code":200,"data":{"resultCode":"200","resultData":...},"msg":"ok"}.
  static std::string Envelope(const std::string& result_data_json, int code = 200,
                              const std::string& result_code = "200");

  struct Impl;  // the server's internals, in fake_cloud.cc

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace support
