// The real service behind a validating proxy built from docs/openapi.json:
// the guide's session and the failures clients meet must give answers that
// the document describes. The proxy (prism, pinned in tools/) forwards every
// request and names each departure from the document in the answer's
// "sl-violations" header and in its log.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/loopback.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

const std::string kSource = QUELLIN_SOURCE_DIR;
constexpr auto kProxyStartLimit = 90s;  // node loads and compiles the document first

// A child process with its standard output and error in one file; ended with
// SIGTERM (then SIGKILL) when the object goes.
class Child {
 public:
  // Starts argv[0] with the file actions applied in the order they were added: descriptor 1 opens
  // the log, then 2 becomes a copy of it, so both streams share one file offset and do not
  // overwrite each other. argv must not be empty, and argv[0] must be a path because posix_spawn
  // does not search PATH.
  Child(const std::vector<std::string>& argv, const std::string& log_path, const std::string& cwd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Added after the log is opened, so a relative log_path resolves against the parent's
    // directory, not cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // After a failed spawn the pid is unspecified; -1 makes Running() false, so the wait in SetUp
    // ends at once and the destructor signals nobody.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0 || !Running()) return;
    kill(pid_, SIGTERM);
    // Up to 500 polls of 10 ms give the child about 5 seconds to end by itself; Running() also
    // reaps it, so no zombie is left behind on this path.
    for (int i = 0; i < 500 && Running(); ++i) std::this_thread::sleep_for(10ms);
    if (Running()) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this blocking wait is only for collecting the
      // child.
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Polls without blocking and reaps the child once it has ended. ended_ remembers that, because
  // after reaping the pid may be given to another process and must not be waited for or signalled
  // again.
  bool Running() {
    if (pid_ <= 0 || ended_) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The service in a fresh folder and the proxy in front of it.
class PrismProxyTest : public ::testing::Test {
 protected:
  PrismProxyTest() = default;
  // A service whose configuration `tweak` changes.
  explicit PrismProxyTest(const std::function<void(ordered_json&)>& tweak) : service_(tweak) {}

  // Brings up the chain from the back: the service must have started before the proxy is pointed
  // at its port, and the tests begin only once the proxy's log says that it is listening. A failed
  // assertion or a skip here keeps the test body from running, so the bodies can rely on the
  // proxy.
  void SetUp() override {
    ASSERT_TRUE(service_.started) << service_.proc.Stderr();
    const std::string prism = kSource + "/tools/node_modules/.bin/prism";
    if (!support::FileExists(prism)) {
      // Where Node.js is too old for the tools; a CI run must have them.
      ASSERT_EQ(std::getenv("CI"), nullptr) << prism << " missing: run scripts/install-deps.sh";
      GTEST_SKIP() << prism << " missing: run scripts/install-deps.sh (needs Node.js 20.19 or later)";
    }
    proxy_port_ = support::FreePort();
    // With errors off, a request that breaks the document still reaches the service, which the
    // refusal cases depend on. With the proxy's own CORS handling off, the preflight cases test
    // the service's answer.
    proxy_ = std::make_unique<Child>(
        std::vector<std::string>{prism, "proxy", kSource + "/docs/openapi.json",
                                 "http://127.0.0.1:" + std::to_string(service_.port), "--host", "127.0.0.1",
                                 "--port", std::to_string(proxy_port_), "--errors=false", "--cors=false"},
        ProxyLogPath(), service_.dir.path());
    // The loop ends on the ready line, on the proxy's early exit or at the deadline. The assertion
    // after it reads the log again, so the last two both fail with the log as the message.
    auto deadline = std::chrono::steady_clock::now() + kProxyStartLimit;
    while (std::chrono::steady_clock::now() < deadline && proxy_->Running()) {
      if (ProxyLog().find("Prism is listening") != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(ProxyLog().find("Prism is listening"), std::string::npos) << ProxyLog();
  }

  std::string ProxyLogPath() const { return service_.dir / "prism.log"; }
  std::string ProxyLog() const { return support::ReadFile(ProxyLogPath()); }

  // The proxy's log lines that name a departure from the document.
  std::vector<std::string> ViolationLines() const {
    std::vector<std::string> out;
    std::string log = ProxyLog();
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      // A last line without a newline ends at the log's size; at then becomes size + 1 and the
      // loop stops.
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      if (line.find("Violation") != std::string::npos) out.push_back(line);
      at = end + 1;
    }
    return out;
  }

  support::HttpResponse Send(const std::string& method, const std::string& target, const std::string& body = "",
                             const support::Headers& headers = {}) {
    return support::HttpRequest(proxy_port_, method, target, body, headers);
  }

  // Declared before proxy_ so that it is destroyed after it: the proxy ends while the service it
  // forwards to, and the folder holding its log, are still there.
  support::ServiceFixture service_;
  int proxy_port_ = 0;
  std::unique_ptr<Child> proxy_;
};

// The departures the proxy names in an answer, split by what departed.
struct Violations {
  std::vector<std::string> request;
  std::vector<std::string> response;
};

// Sorts the header's entries by side. No header means two empty lists, while a header that is not
// a JSON array counts against the response, so the tests fail on it instead of taking it for a
// clean answer.
Violations ViolationsOf(const support::HttpResponse& res) {
  Violations out;
  if (!res.HasHeader("sl-violations")) return out;
  // With exceptions off, unparsable text gives a discarded value, which is not an array and so
  // takes the branch below.
  ordered_json list = ordered_json::parse(res.Header("sl-violations"), nullptr, false);
  if (!list.is_array()) {
    out.response.push_back("unreadable sl-violations: " + res.Header("sl-violations"));
    return out;
  }
  for (const auto& v : list) {
    const ordered_json& where = v.value("location", ordered_json::array());
    // A location such as ["request", "body"] is the request's. A missing, empty or different
    // location falls to the response, the side on which the tests tolerate nothing.
    bool about_request = where.is_array() && !where.empty() && where[0] == "request";
    (about_request ? out.request : out.response).push_back(v.dump());
  }
  return out;
}

// An empty list gives an empty string, so comparing with "" both checks that there are no entries
// and prints them when there are.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "\n  " + l;
  return s;
}

// The shell blocks of the guide's section "A first session", in order.
std::string GuideSession() {
  std::string text = support::ReadFile(kSource + "/docs/api.md");
  size_t start = text.find("\n## A first session");
  if (start == std::string::npos) return "";
  // The section ends at the next second-level heading or at the end of the text. Deeper headings
  // do not match, since "###" has a third "#" where the pattern wants a space.
  size_t end = text.find("\n## ", start + 1);
  std::string section = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::string script;
  size_t at = 0;
  while ((at = section.find("\n```sh\n", at)) != std::string::npos) {
    // Skips the opening fence, which is 7 characters with its two newlines.
    at += 7;
    size_t close = section.find("\n```\n", at);
    if (close == std::string::npos) break;
    script += section.substr(at, close - at) + "\n";
    // Stays on the newline before the closing fence; the search for an opening fence needs "sh"
    // after the backticks, so it passes over this one and finds the next block.
    at = close;
  }
  return script;
}

TEST_F(PrismProxyTest, GuideSessionRunsInOrderWithAnswersAsDocumented) {
  std::string script = GuideSession();
  // An empty script would exit with 0, so a renamed or missing section has to be caught here.
  ASSERT_NE(script.find("saveCameraInfo"), std::string::npos) << "no session found in docs/api.md";
  support::WriteFile(service_.dir / "session.sh", script);
  // Q hands the guide's commands the proxy's address in place of a real server's. The -e, -u and
  // pipefail options stop the script at the first failing command, unset variable or broken
  // pipeline, and running in the service's folder keeps files the session writes out of the source
  // tree.
  std::string command = "cd '" + service_.dir.path() + "' && Q=http://127.0.0.1:" + std::to_string(proxy_port_) +
                        " bash -euo pipefail session.sh > session.out 2>&1";
  // The raw wait status is 0 only if both the cd and the script succeeded.
  int status = std::system(command.c_str());
  std::string output = support::ReadFile(service_.dir / "session.out");
  EXPECT_EQ(status, 0) << output;
  // Every step of the guide answered success, so the log lists its entry.
  EXPECT_NE(output.find("图片上传成功"), std::string::npos) << output;
  EXPECT_NE(output.find("删除摄像头信息成功"), std::string::npos) << output;
  // The shell's requests bypass Send, so their headers are not seen here and the proxy's log is
  // the evidence. It is not split by side: a departure in one of the guide's own requests fails
  // the test too.
  EXPECT_EQ(Join(ViolationLines()), "") << output;
}

// The failures a client meets, and answers beside the happy path (ranges,
// listings, preflight): each must be one the document declares. Requests
// that break the document on purpose are named as such by the proxy, which
// is expected; only departures of the answers fail.
TEST_F(PrismProxyTest, FailuresAndEdgesAnswerAsDocumented) {
  const support::Headers id = {{"tenantId", "1"}, {"shopCode", "S0001"}, {"Content-Type", "application/json"}};
  const support::Headers tenant_only = {{"tenantId", "1"}, {"Content-Type", "application/json"}};
  const support::Headers anonymous = {{"Content-Type", "application/json"}};
  const std::string api = "/api/v1/quellin/";
  const std::string upload =
      R"({"workerId":"W1","computerName":"Front-PC","operateType":"card","content":"c","keyID":"1",)"
      R"("imageDTOList":[{"cameraName":"cam1","base64Image":"/9j/4AAQSkZJRgABAQAAAQABAAD/2w==",)"
      R"("shootingTime":"2026-12-20 10:00:00","capacity":0.1,"imageContent":"front"}]})";
  // Seeds one entry, so that the listing below can supply the path of an image that really exists.
  ASSERT_EQ(Send("POST", api + "uploadImages", upload, id).status, 200);
  ordered_json images = Send("POST", api + "getDailyRecordList", R"({"page":1,"size":1})", id).Json();
  std::string url = images["data"]["resultData"]["data"][0]["imagesInfo"][0].value("ossImageURL", "");
  // Drops scheme and host, because the image is to be fetched through the proxy. Without
  // "/images/" in the address find gives npos and substr throws, which ends the test as failed.
  std::string image = url.substr(url.find("/images/"));
  // Keeps the slash: "/images/20261220/x.jpeg" gives "/images/20261220/".
  std::string day = image.substr(0, image.rfind('/') + 1);
  // 8 + 8 + 1 = 17 characters are expected; another folder layout would make the day folder cases
  // below request the wrong paths.
  ASSERT_EQ(day.size(), std::string("/images/20261220/").size()) << url;

  // What the proxy should say of the request itself.
  enum Request { kValid, kAgainstDocument, kUnreadable };  // kUnreadable: not JSON, nothing to check
  struct Case {
    std::string name, method, target, body;
    support::Headers headers;
    int status;
    Request request;
  };
  // The rows run in order against one service and share its data, so the seeded entry must survive
  // them: the removal rows either lack an identity or name ids that do not exist.
  const std::vector<Case> cases = {
      // Missing identity, on every API route: the document marks the headers optional (so a client
      // sets them once) and declares the 500.
      {"no tenant, listing cameras", "GET", api + "getCameraInfo?computerSN=PC-0001", "", {}, 500, kValid},
      {"no shop, status report", "GET", api + "info", "", tenant_only, 500, kValid},
      {"no tenant, upload", "POST", api + "uploadImages", upload, anonymous, 500, kValid},
      {"no tenant, export", "POST", api + "getDailyRecordExcel", R"({"startTime":"2026-12-20","endTime":"2026-12-21"})",
       anonymous, 500, kValid},
      {"no tenant, removal", "DELETE", api + "deleteCameraInfo?cameraUUID=a&computerUUID=b", "", {}, 500, kValid},
      // Undecodable bodies: 400 with the JSON envelope.
      {"registration, state as text", "POST", api + "saveCameraInfo",
       R"({"computerSN":"PC","computerName":"PC","cameraInfoDTOList":[{"state":"1"}]})", id, 400, kAgainstDocument},
      {"upload, malformed", "POST", api + "uploadImages", "{", id, 400, kUnreadable},
      {"listing, empty body", "POST", api + "getDailyRecordList", "", id, 400, kAgainstDocument},
      {"export, time as number", "POST", api + "getDailyRecordExcel", R"({"startTime":20261220})", id, 400, kAgainstDocument},
      // Refusals the checks make.
      {"registration, no cameras", "POST", api + "saveCameraInfo",
       R"({"computerSN":"PC","computerName":"PC","cameraInfoDTOList":[]})", id, 500, kAgainstDocument},
      {"upload, no worker", "POST", api + "uploadImages", R"({"computerName":"PC"})", id, 500, kAgainstDocument},
      {"listing, page 0", "POST", api + "getDailyRecordList", R"({"page":0,"size":10})", id, 500, kAgainstDocument},
      {"cameras, no serial number", "GET", api + "getCameraInfo", "", id, 500, kAgainstDocument},
      {"images, no id", "GET", api + "getImagesInfo", "", id, 500, kAgainstDocument},
      {"removal, no ids", "DELETE", api + "deleteCameraInfo", "", id, 500, kAgainstDocument},
      // Export times too short: an empty, unlabelled 500.
      {"export, short start", "POST", api + "getDailyRecordExcel", R"({"startTime":"2026-12","endTime":"2026-12-21"})",
       id, 500, kAgainstDocument},
      {"export, short end", "POST", api + "getDailyRecordExcel", R"({"startTime":"2026-12-20","endTime":""})", id, 500,
       kAgainstDocument},
      // Unknown ids are no failure.
      {"images of an unknown entry", "GET", api + "getImagesInfo?dailyRecordUID=no-such-entry", "", id, 200, kValid},
      {"cameras of an unknown computer", "GET", api + "getCameraInfo?computerSN=no-such-pc", "", id, 200, kValid},
      {"removal of unknown ids", "DELETE", api + "deleteCameraInfo?cameraUUID=no-such&computerUUID=no-such", "", id,
       200, kValid},
      {"unknown image file", "GET", day + "1.jpeg", "", {}, 404, kValid},
      {"unknown day folder", "GET", "/images/19990101/", "", {}, 404, kValid},
      // The export, the image folder, the preflight and the viewer.
      {"export of a day", "POST", api + "getDailyRecordExcel", R"({"startTime":"2026-12-20","endTime":"2026-12-21"})",
       id, 200, kValid},
      {"workbook file of a day", "POST", api + "getDailyRecordExcelFile",
       R"({"startTime":"2026-12-20","endTime":"2026-12-21"})", id, 200, kValid},
      {"workbook file, short start", "POST", api + "getDailyRecordExcelFile",
       R"({"startTime":"2026-12","endTime":"2026-12-21"})", id, 400, kAgainstDocument},
      {"workbook file, no tenant", "POST", api + "getDailyRecordExcelFile",
       R"({"startTime":"2026-12-20","endTime":"2026-12-21"})", anonymous, 500, kValid},
      {"status report", "GET", api + "info?computerSN=PC-0001", "", id, 200, kValid},
      {"image file", "GET", image, "", {}, 200, kValid},
      {"image file, HEAD", "HEAD", image, "", {}, 200, kValid},
      {"image range", "GET", image, "", {{"Range", "bytes=0-3"}}, 206, kValid},
      {"image range outside", "GET", image, "", {{"Range", "bytes=999999-"}}, 416, kValid},
      {"image not modified", "GET", image, "", {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}, 304, kValid},
      {"day folder listing", "GET", day, "", {}, 200, kValid},
      {"image folder listing", "GET", "/images/", "", {}, 200, kValid},
      {"preflight with Origin", "OPTIONS", api + "uploadImages", "", {{"Origin", "http://client.local"}}, 200, kValid},
      {"preflight of an image", "OPTIONS", image, "", {}, 200, kValid},
      {"viewer page", "GET", "/ui/", "", {}, 200, kValid},
      {"viewer identity", "GET", "/ui/identity.json", "", {}, 200, kValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::HttpResponse res = Send(c.method, c.target, c.body, c.headers);
    // EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it; the trace
    // above names the row.
    EXPECT_EQ(res.status, c.status) << res.error << res.body;
    Violations v = ViolationsOf(res);
    EXPECT_EQ(Join(v.response), "") << res.body;
    if (c.request == kValid) {
      EXPECT_EQ(Join(v.request), "");
    } else if (c.request == kAgainstDocument) {
      // An intended departure must be reported. Otherwise the document is looser than the row
      // assumes, and the row no longer shows what it claims. Rows marked kUnreadable skip both
      // request checks.
      EXPECT_NE(Join(v.request), "") << "the document accepts this request";
    }
  }
}

// With ApiToken set: the 401 of every API route, image files without a
// token and folders no longer listed, each as the document says.
class PrismProxyTokenTest : public PrismProxyTest {
 protected:
  static constexpr const char* kToken = "doc-token-7e1f";
  // The token goes into the configuration through the base's tweak, since the service is built
  // with the fixture and SetUp only checks that it started. kToken is static, so the lambda needs
  // no capture.
  PrismProxyTokenTest() : PrismProxyTest([](ordered_json& c) { c["ApiToken"] = kToken; }) {}
};

TEST_F(PrismProxyTokenTest, RefusalsAndOpenPathsAnswerAsDocumented) {
  const support::Headers id = {{"tenantId", "1"}, {"shopCode", "S0001"}, {"Content-Type", "application/json"}};
  // The header sets differ from id only in Authorization, so a 401 cannot come from a missing
  // tenant or shop.
  support::Headers with_token = id;
  with_token.emplace_back("Authorization", std::string("Bearer ") + kToken);
  support::Headers wrong_token = id;
  wrong_token.emplace_back("Authorization", "Bearer not-it");
  const std::string api = "/api/v1/quellin/";
  const std::string upload =
      R"({"workerId":"W1","computerName":"Front-PC","operateType":"card","content":"c","keyID":"1",)"
      R"("imageDTOList":[{"cameraName":"cam1","base64Image":"/9j/4AAQSkZJRgABAQAAAQABAAD/2w==",)"
      R"("shootingTime":"2026-12-20 10:00:00","capacity":0.1,"imageContent":"front"}]})";
  // Seeding needs the right token here, and so does the listing that finds the image.
  ASSERT_EQ(Send("POST", api + "uploadImages", upload, with_token).status, 200);
  ordered_json images = Send("POST", api + "getDailyRecordList", R"({"page":1,"size":1})", with_token).Json();
  std::string url = images["data"]["resultData"]["data"][0]["imagesInfo"][0].value("ossImageURL", "");
  std::string image = url.substr(url.find("/images/"));
  std::string day = image.substr(0, image.rfind('/') + 1);

  // Carries no expectation about the request, unlike the table of the other test: only the status
  // and the answer's departures are judged.
  struct Case {
    std::string name, method, target, body;
    support::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"status report, no token", "GET", api + "info", "", id, 401},
      {"status report, wrong token", "GET", api + "info", "", wrong_token, 401},
      {"listing, no token", "POST", api + "getDailyRecordList", R"({"page":1,"size":1})", id, 401},
      {"upload, wrong token", "POST", api + "uploadImages", upload, wrong_token, 401},
      {"removal, no token", "DELETE", api + "deleteCameraInfo?cameraUUID=a&computerUUID=b", "", id, 401},
      {"status report, token", "GET", api + "info?computerSN=PC-0001", "", with_token, 200},
      {"image file, no token", "GET", image, "", {}, 200},
      {"day folder, no listing", "GET", day, "", {}, 404},
      {"image folder, no listing", "GET", "/images/", "", {}, 404},
      {"preflight, no token", "OPTIONS", api + "info", "", {{"Origin", "http://client.local"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::HttpResponse res = Send(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(res.status, c.status) << res.error << res.body;
    EXPECT_EQ(Join(ViolationsOf(res).response), "") << res.body;
  }
}

}  // namespace
