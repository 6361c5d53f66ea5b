// A few thousand random, truncated and mistyped bodies and query strings
// sent to every route: each is answered (no crash, no hang, no handler fault
// caught by the fault guard) and the service still answers normally after.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"

namespace {

using Json = nlohmann::ordered_json;

// One entry of the table from which probes are made. An empty query_key on a route without a body
// means random bytes are appended to the path itself, as for /images/.
struct Route {
  std::string method;
  std::string path;
  Json body;  // a valid body, null for routes that take a query
  std::string query_key;
};

std::vector<Route> Routes() {
  // Json::array states that the camera list is an array; with braces alone the library has to
  // guess between array and object.
  Json camera{{"cameraInfoDTOList",
               Json::array({{{"cameraUUID", ""}, {"cameraIP", "192.168.1.64"}, {"cameraSN", "SN1"},
                             {"cameraPort", "8000"}, {"loginName", "admin"}, {"password", "p"},
                             {"cameraName", "front"}, {"lastTime", ""}, {"state", 1}}})},
              {"computerUUID", ""}, {"computerSN", "PC-1"}, {"computerName", "Front-PC"}};
  Json upload{{"workerId", "W1"}, {"computerName", "PC"},
              {"imageDTOList", Json::array({{{"cameraName", "c"}, {"base64Image", "/9j/4AAQSkZJRg=="},
                                              {"shootingTime", "2022-05-23 10:05:32"}, {"capacity", 0.25},
                                              {"imageContent", "x"}}})},
              {"operateType", "card"}, {"content", "gate"}, {"keyID", "12"}};
  Json list{{"queryParams", "W1"}, {"startTime", "2022-05-01 00:00:00"}, {"endTime", "2030-05-31 23:59:59"},
            {"page", 1}, {"size", 10}};
  const std::string api = "/api/v1/quellin/";
  return {{"POST", api + "saveCameraInfo", camera, ""},
          {"DELETE", api + "deleteCameraInfo", nullptr, "cameraUUID"},
          {"GET", api + "getCameraInfo", nullptr, "computerSN"},
          {"POST", api + "uploadImages", upload, ""},
          {"POST", api + "getDailyRecordList", list, ""},
          {"GET", api + "getImagesInfo", nullptr, "dailyRecordUID"},
          {"POST", api + "getDailyRecordExcel", list, ""},
          {"GET", api + "info", nullptr, "computerSN"},
          {"GET", "/images/", nullptr, ""}};
}

std::string RandomBytes(std::mt19937& rng, size_t max_len) {
  // The upper bound is inclusive, so both an empty string and one of max_len bytes can come out.
  std::string s(std::uniform_int_distribution<size_t>(0, max_len)(rng), '\0');
  for (auto& ch : s) ch = static_cast<char>(rng());
  return s;
}

std::string PercentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // unsigned char matters: a byte above 127 held in a signed char would give a negative index into
  // hex. Every byte is escaped, even letters, so "A" becomes %41 and no byte can break the request
  // line.
  for (unsigned char c : s) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// The valid body with one value (picked at random) replaced by a value of
// another kind.
Json Mutate(Json body, std::mt19937& rng) {
  // Includes 2147483648, one more than a 32-bit signed integer holds, and a string of 5000
  // characters. The pick ignores what the slot held, so a string may also be replaced by another
  // string.
  static const Json kOdd[] = {nullptr, true, -1, 2147483648LL, 1e308, "", std::string(5000, 'x'),
                              Json::array(), Json::object(), Json::array({1, "a", nullptr}), -0.5, "\xE5\x9B\xBE"};
  // Collects a pointer to each nested value, containers as well as leaves, so a whole array may be
  // replaced at once. The root is left out to keep the outer object. The pointers stay valid
  // because nothing is changed until the single assignment after the walk.
  std::vector<Json*> slots;
  std::vector<Json*> stack{&body};
  while (!stack.empty()) {
    Json* v = stack.back();
    stack.pop_back();
    if (v != &body) slots.push_back(v);
    if (v->is_structured())
      for (auto& child : *v) stack.push_back(&child);
  }
  if (slots.empty()) return body;
  *slots[rng() % slots.size()] = kOdd[rng() % std::size(kOdd)];
  return body;
}

struct Probe {
  const Route* route;
  std::string target;
  std::string body;
  bool identity;
};

std::vector<Probe> Probes() {
  // Static because each Probe keeps a pointer into this vector after the function has returned.
  static const std::vector<Route> routes = Routes();
  // The fixed seed gives the same probes on each run, so a failure can be repeated.
  std::mt19937 rng(20220523);
  std::vector<Probe> out;
  for (const auto& r : routes) {
    // Routes that take a query get random bodies too. Every seventh probe, 18 of the 120, goes
    // without the identity headers.
    for (int i = 0; i < 120; ++i) out.push_back({&r, r.path, RandomBytes(rng, 700), i % 7 != 0});
    if (r.body.is_null()) {
      for (int i = 0; i < 120; ++i)
        out.push_back({&r, r.path + (r.query_key.empty() ? "" : "?" + r.query_key + "=") +
                               PercentEncode(RandomBytes(rng, 80)), "", true});
      continue;
    }
    const std::string valid = r.body.dump();
    // Each proper prefix of the valid body, from empty to one byte short.
    for (size_t n = 0; n < valid.size(); ++n) out.push_back({&r, r.path, valid.substr(0, n), true});
    for (int i = 0; i < 150; ++i) out.push_back({&r, r.path, Mutate(r.body, rng).dump(), true});
  }
  return out;
}

// Requests whose bodies end before their declared length: the peer goes away
// mid-body.
void SendCutRequests(int port, int count) {
  for (int i = 0; i < count; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::string req = "POST /api/v1/quellin/uploadImages HTTP/1.1\r\nHost: 127.0.0.1\r\ntenantId: 1\r\nshopCode: S1\r\n"
                        "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"workerId\":\"W";
      // Drops 0 to 39 bytes. The body part is 14 bytes long, so dropping 14 leaves complete
      // headers with no body, and 15 or more cuts into the blank line or the headers.
      req.resize(req.size() - static_cast<size_t>(i % 40));  // some cut inside the headers
      (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }
}

TEST(BadInput, EveryRouteSurvivesRandomAndTruncatedInput) {
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  const auto probes = Probes();
  // Guards against a table that has shrunk: nine routes give 1080 random bodies, the five query
  // routes 600 targets and the four body routes 600 mutations, 2280 before the prefixes are added.
  ASSERT_GT(probes.size(), 2000u);

  std::atomic<size_t> next{0};
  std::mutex mu;
  std::vector<std::string> unanswered;
  std::vector<std::thread> workers;
  for (int w = 0; w < 16; ++w) {
    workers.emplace_back([&] {
      // The atomic counter hands each index to one worker. The probes are only read, so the lock
      // is needed just for the list of failures.
      for (size_t i = next++; i < probes.size(); i = next++) {
        const Probe& p = probes[i];
        support::Headers h = p.identity ? support::Identity() : support::Headers{};
        auto r = support::HttpRequest(f.port, p.route->method, p.target, p.body, h, 20);
        // A 500 counts as an answer here, so handler faults are looked for separately, by their
        // text in the service's output.
        if (r.status == 0 || r.status >= 501) {
          std::lock_guard<std::mutex> lock(mu);
          unanswered.push_back(p.route->method + " " + p.target + " [" + std::to_string(r.status) + " " +
                               r.error + "] body size " + std::to_string(p.body.size()));
        }
      }
    });
  }
  // Runs on this thread while the workers are busy, so cut connections mix with the probes.
  SendCutRequests(f.port, 200);
  // Joining first lets the failure list be read below without the lock.
  for (auto& t : workers) t.join();

  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " unanswered, first: " << unanswered.front();
  EXPECT_TRUE(f.proc.Running());
  EXPECT_EQ(f.proc.Stdout().find("panic recovered"), std::string::npos);
  EXPECT_EQ(f.proc.Stderr().find("panic recovered"), std::string::npos);
  auto r = support::HttpRequest(f.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=PC-1", "",
                                support::Identity(), 5);
  EXPECT_EQ(r.status, 200) << r.body;
}

}  // namespace
