// Bad luck on purpose: the real service runs under libfiu's preloads with
// random failures of writes, syncs, opens and allocations while a few clients
// upload, register and remove cameras, list, fetch images and export. Every
// answer is recorded. Each of five rounds ends with an orderly stop, two of
// them instead with kill -9 in the middle of the traffic (just after a moment
// in which every database sync fails). The service then starts once more
// without faults, and every answer so far is held against what it finds
// stored:
//   - a success means the entry, its image rows and files (byte for byte), or
//     the computer, cameras and bindings, are there;
//   - a failure means nothing of the request is there;
//   - a request cut off by a kill is stored whole or not at all;
//   - no file is left that no image row names (once the start-up sweep ran);
//   - every API answer is the envelope with a status and message it may have;
//   - the service never ends by itself, and answers every request it took.
// QUELLIN_FAULT_KINDS picks the kinds (write, sync, open, alloc and kill, the
// kill -9 rounds), with probabilities: "write,sync=0.1", or "none".
// QUELLIN_FAULT_SEED repeats a run's choices (printed at the start; thread
// timing still differs); QUELLIN_FAULT_SECONDS sets the traffic time of all
// rounds together.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fault_injection.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/base64.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
// These rounds end with SIGKILL during traffic, the others with SIGTERM after it.
bool KillRound(int round) { return round == 1 || round == 3; }
constexpr int kClients = 6;
constexpr int kDefaultSeconds = 90;
constexpr int kMaxRestartsPerRound = 30;  // deaths beyond this end the round early
constexpr size_t kMaxReportedPerCheck = 40;
constexpr auto kSweepWait = 5s;  // the start-up sweep's time to clear leftovers
constexpr int kStartAttempts = 3;  // a port another test took meanwhile is tried anew
constexpr auto kAllSyncsFailBeforeKill = 300ms;  // database syncs all fail this long before a kill
constexpr double kChildAllocFactor = 10;  // allocation faults in the export's writer process, against the service's
constexpr const char* kTenant = "1";
constexpr const char* kUploadShop = "S1";

// What an answer says about the write it answers.
enum class Outcome { kStored, kNotStored, kUnknown };

const char* OutcomeName(Outcome o) {
  return o == Outcome::kStored ? "stored" : o == Outcome::kNotStored ? "not stored" : "unknown";
}

// The failure texts each write route may answer with; each means nothing of
// the request is stored.
const std::set<std::string> kUploadFailures = {
    "图片保存失败",         "保存日志开启事务失败",     "青岚触发日志保存失败", "青岚日志图片保存失败",
    "保存摄像头信息事务提交失败", "保存摄像头信息事物回滚失败"};
const std::set<std::string> kSaveFailures = {
    "保存摄像头电脑设备信息开启事务失败", "查询电脑信息失败",         "保存电脑信息失败",
    "查询摄像头信息失败",                 "保存摄像头信息失败",       "保存摄像头电脑关联信息失败",
    "保存摄像头信息事务提交失败",         "保存摄像头信息事物回滚失败"};
const std::set<std::string> kDeleteFailures = {"删除摄像头信息开启事务失败", "删除关联信息失败",
                                               "获取摄像头关联信息失败",     "删除电脑信息信息失败",
                                               "删除摄像头信息事务提交失败", "删除摄像头信息事物回滚失败"};
const std::set<std::string> kCameraListFailures = {"获取摄像头信息失败", "获取电脑信息失败",
                                                   "获取摄像头电脑关联信息失败"};
const std::set<std::string> kLogListFailures = {"日志列表查询失败", "查询日志总条数失败"};
const std::set<std::string> kImagesInfoFailures = {"获取日志图片信息失败"};
const std::set<std::string> kExportFailures = {"青岚日志Excel导出失败", "青岚Excel解析Byte[]失败"};
constexpr const char* kBusy = "服务繁忙，请稍后重试";

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
  std::string error;
  Clock::time_point start;
  Clock::time_point end;
};

// Every mismatch found, each naming its request precisely.
class Findings {
 public:
  void Add(const std::string& check, const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!seen_.insert(check + "\n" + text).second) return;
    auto& list = by_check_[check];
    list.push_back(text);
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const auto& [check, list] : by_check_) n += list.size();
    return n;
  }
  std::string Report() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    for (const auto& [check, list] : by_check_) {
      out += "== " + check + ": " + std::to_string(list.size()) + "\n";
      for (size_t i = 0; i < list.size() && i < kMaxReportedPerCheck; ++i) out += "  " + list[i] + "\n";
      if (list.size() > kMaxReportedPerCheck)
        out += "  ... and " + std::to_string(list.size() - kMaxReportedPerCheck) + " more\n";
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<std::string>> by_check_;
  std::set<std::string> seen_;
};

std::string Summary(const Answer& a) {
  if (a.status == 0) return "no answer (" + a.error + ")";
  std::string body = a.body.size() > 200 ? a.body.substr(0, 200) + "..." : a.body;
  return std::to_string(a.status) + " " + body;
}

std::string Today(int days_ahead = 0) {
  std::time_t t = std::time(nullptr) + days_ahead * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The envelope check of an API answer: "" when `a` is a well-formed envelope
// (status, "code", "msg" and the result code agree), else what is wrong. On
// success `*result` holds the result data and `*ok` whether it is a success.
std::string EnvelopeProblem(const Answer& a, Json* data, bool* ok) {
  Json j = Json::parse(a.body, nullptr, false);
  if (!j.is_object()) return "not JSON";
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  if (keys != std::vector<std::string>{"code", "data", "msg"}) return "envelope keys not code, data, msg";
  const Json& d = j["data"];
  std::vector<std::string> dkeys;
  if (d.is_object())
    for (auto it = d.begin(); it != d.end(); ++it) dkeys.push_back(it.key());
  if (dkeys != std::vector<std::string>{"resultCode", "resultData"}) return "data keys not resultCode, resultData";
  if (!j["code"].is_number_integer() || !j["msg"].is_string() || !d["resultCode"].is_string())
    return "envelope value types";
  const int code = j["code"].get<int>();
  const std::string msg = j["msg"];
  const std::string result = d["resultCode"];
  *data = d["resultData"];
  *ok = false;
  if (a.status == 200) {
    if (code != 200 || msg != "ok" || result != "200") return "200 without code 200, msg ok, resultCode 200";
    *ok = true;
    return "";
  }
  if (a.status == 400) {
    if (code != 500 || msg != "fail" || result != "500" || *data != "请检查参数") return "400 envelope";
    return "a valid body answered 请检查参数";  // every body the harness sends is valid
  }
  if (a.status == 503) {
    if (code != 503 || msg != kBusy || result != "500" || *data != kBusy) return "503 envelope";
    return "";
  }
  if (a.status == 500) {
    if (code != 500 || msg != "fail") return "500 without code 500, msg fail";
    if (result == "") {
      if (!data->is_null()) return "empty result code with result data";
      return "";  // an abort inside a transaction, rolled back
    }
    if (result != "500") return "500 with resultCode " + result;
    if (!data->is_string()) return "failure without a text";
    return "";
  }
  return "status " + std::to_string(a.status);
}

// ---------------------------------------------------------------- records

struct UploadRecord {
  int round = 0;
  std::string worker;
  std::vector<std::string> images;  // bytes, image i described as "img<i>"
  Answer answer;
  Outcome outcome = Outcome::kUnknown;
};

enum class Binding { kPresent, kAbsent, kEither };

struct DeviceRecord {
  int round = 0;
  std::string shop;
  std::string computer_sn;
  std::vector<std::string> camera_sns;
  std::vector<int> states;
  Outcome saved = Outcome::kUnknown;
  std::string save_answer;
  std::string computer_uuid;               // from a listing after the save
  std::vector<std::string> camera_uuids;   // same
  std::vector<Binding> bindings;           // expected after the deletes so far
  std::vector<std::string> delete_answers;  // for the report
};

struct Shared {
  std::atomic<int> port{0};
  std::string images_dir;
  Findings* findings = nullptr;
  std::mutex mu;
  std::vector<UploadRecord> uploads;
  std::vector<DeviceRecord> devices;
  std::vector<Clock::time_point> ends;  // each moment the service ended (kill or death)
  std::map<std::string, int> counts;    // requests by route and outcome
  // Requests taken and left without an answer: (round, request, answer).
  std::vector<std::tuple<int, std::string, Answer>> unanswered;
  int round = 0;
};

void Count(Shared& s, const std::string& what) {
  std::lock_guard<std::mutex> lock(s.mu);
  ++s.counts[what];
}

Answer Call(Shared& s, const std::string& method, const std::string& target, const std::string& body,
            const std::string& shop) {
  Answer a;
  a.start = Clock::now();
  auto r = support::HttpRequest(s.port, method, target, body, support::Identity(kTenant, shop), 20);
  a.end = Clock::now();
  a.status = r.status;
  a.body = std::move(r.body);
  a.content_type = r.Header("Content-Type");
  a.error = r.error;
  // A refused connection meets a service that is gone, which the check of
  // its end reports; any other missing answer is held against the ends later.
  if (a.status == 0 && a.error.find("refused") == std::string::npos) {
    std::lock_guard<std::mutex> lock(s.mu);
    s.unanswered.emplace_back(s.round, method + " " + target.substr(0, 120), a);
  }
  return a;
}

// Classifies a write route's answer; records a malformed one.
Outcome WriteOutcome(Shared& s, const std::string& what, const Answer& a, const std::string& success,
                     const std::set<std::string>& failures) {
  if (a.status == 0) return Outcome::kUnknown;
  Json data;
  bool ok = false;
  std::string problem = EnvelopeProblem(a, &data, &ok);
  if (!problem.empty()) {
    s.findings->Add("malformed answer", what + ": " + problem + ": " + Summary(a));
    return a.status == 400 ? Outcome::kNotStored : Outcome::kUnknown;
  }
  if (ok) {
    if (data != success) {
      s.findings->Add("malformed answer", what + ": success without \"" + success + "\": " + Summary(a));
      return Outcome::kUnknown;
    }
    return Outcome::kStored;
  }
  if (data.is_string() && a.status == 500 && !failures.count(data.get<std::string>()))
    s.findings->Add("unexpected failure text", what + ": " + Summary(a));
  return Outcome::kNotStored;
}

// Checks a read route's answer envelope; the success's data, or none.
std::optional<Json> ReadAnswer(Shared& s, const std::string& what, const Answer& a,
                               const std::set<std::string>& failures) {
  if (a.status == 0) return std::nullopt;
  Json data;
  bool ok = false;
  std::string problem = EnvelopeProblem(a, &data, &ok);
  if (!problem.empty()) {
    s.findings->Add("malformed answer", what + ": " + problem + ": " + Summary(a));
    return std::nullopt;
  }
  if (ok) return data;
  if (a.status == 500 && (!data.is_string() || !failures.count(data.get<std::string>())))
    s.findings->Add("unexpected failure text", what + ": " + Summary(a));
  return std::nullopt;
}

// ---------------------------------------------------------------- clients

class Client {
 public:
  Client(Shared& s, int round, int index, unsigned seed)
      : s_(s), round_(round), index_(index), rng_(seed), shop_("fs" + std::to_string(round) + "t" +
                                                                std::to_string(index)) {}

  void Run(const std::atomic<bool>& stop) {
    while (!stop) {
      try {
        Step();
      } catch (const std::exception& e) {
        // A value of another JSON type than the route's own inside an answer.
        s_.findings->Add("malformed answer", std::string("answer of an unexpected shape: ") + e.what());
      }
    }
  }

 private:
  void Step() {
    {
      int pick = Draw(0, 99);
      if (pick < 40) Upload();
      else if (pick < 52) SaveDevice();
      else if (pick < 60) DeleteBinding();
      else if (pick < 72) ListLog();
      else if (pick < 86) FetchImage();
      else if (pick < 94) ImagesInfo();
      else if (pick < 97) CameraList(Draw(0, 1000000));
      else Export();
    }
  }

  int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string NextId(const char* prefix) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%dt%dn%05dx", prefix, round_, index_, ++seq_);
    return buf;
  }

  // The service is gone (killed or dead): wait a moment before the next call.
  void Pause(const Answer& a) {
    if (a.status == 0) std::this_thread::sleep_for(20ms);
  }

  void Upload() {
    UploadRecord rec;
    rec.round = round_;
    rec.worker = NextId("fw");
    const int n = Draw(1, 3);
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
      std::string bytes = "\xFF\xD8\xFF\xE0" + rec.worker + "#" + std::to_string(i) + "|";
      const size_t size = static_cast<size_t>(Draw(64, 6000));
      while (bytes.size() < size) bytes.push_back(static_cast<char>(Draw(0, 255)));
      list.push_back({{"cameraName", "cam" + std::to_string(i)},
                      {"base64Image", tavlib::common::utils::Base64Encode(bytes)},
                      {"shootingTime", "2026-12-21 10:00:00"},
                      {"capacity", 0.01},
                      {"imageContent", "img" + std::to_string(i)}});
      rec.images.push_back(std::move(bytes));
    }
    Json body{{"workerId", rec.worker}, {"computerName", "PC"},   {"imageDTOList", list},
              {"operateType", "card"},  {"content", "gate"},      {"keyID", "k1"}};
    rec.answer = Call(s_, "POST", "/api/v1/quellin/uploadImages", body.dump(), kUploadShop);
    rec.outcome = WriteOutcome(s_, "upload " + rec.worker, rec.answer, "图片上传成功", kUploadFailures);
    Count(s_, std::string("upload ") + OutcomeName(rec.outcome));
    if (rec.outcome == Outcome::kStored) acked_.push_back(rec.worker), acked_images_.push_back(rec.images);
    Pause(rec.answer);
    std::lock_guard<std::mutex> lock(s_.mu);
    s_.uploads.push_back(std::move(rec));
  }

  void SaveDevice() {
    DeviceRecord d;
    d.round = round_;
    d.shop = shop_;
    d.computer_sn = NextId("fc");
    const int n = Draw(1, 2);
    Json cams = Json::array();
    for (int j = 0; j < n; ++j) {
      d.camera_sns.push_back(d.computer_sn + "c" + std::to_string(j));
      d.states.push_back(j + 1);
      cams.push_back({{"cameraUUID", ""},
                      {"cameraIP", "10.0.0." + std::to_string(j + 1)},
                      {"cameraSN", d.camera_sns.back()},
                      {"cameraPort", "80"},
                      {"loginName", "admin"},
                      {"password", "pw"},
                      {"cameraName", "cam" + std::to_string(j)},
                      {"state", j + 1}});
    }
    Json body{{"cameraInfoDTOList", cams},
              {"computerUUID", ""},
              {"computerSN", d.computer_sn},
              {"computerName", "PC-" + d.computer_sn}};
    Answer a = Call(s_, "POST", "/api/v1/quellin/saveCameraInfo", body.dump(), shop_);
    d.saved = WriteOutcome(s_, "saveCameraInfo " + d.computer_sn, a, "保存摄像头信息成功", kSaveFailures);
    d.save_answer = Summary(a);
    d.bindings.assign(n, d.saved == Outcome::kStored ? Binding::kPresent : Binding::kEither);
    Count(s_, std::string("saveCameraInfo ") + OutcomeName(d.saved));
    Pause(a);
    size_t at;
    {
      std::lock_guard<std::mutex> lock(s_.mu);
      s_.devices.push_back(d);
      at = s_.devices.size() - 1;
    }
    if (d.saved == Outcome::kStored) {
      mine_.push_back(at);
      CameraList(static_cast<int>(mine_.size() - 1));
    }
  }

  // Lists the cameras for one of this client's devices (`which` modulo their
  // number) and checks the listing against the bindings expected by now.
  void CameraList(int which) {
    if (mine_.empty()) return;
    const size_t at = mine_[static_cast<size_t>(which) % mine_.size()];
    DeviceRecord d;
    {
      std::lock_guard<std::mutex> lock(s_.mu);
      d = s_.devices[at];
    }
    Answer a = Call(s_, "GET", "/api/v1/quellin/getCameraInfo?computerSN=" + d.computer_sn, "", shop_);
    auto list = ReadAnswer(s_, "getCameraInfo " + d.computer_sn, a, kCameraListFailures);
    Count(s_, list ? "getCameraInfo ok" : "getCameraInfo failed");
    Pause(a);
    if (!list) return;
    std::string computer_uuid;
    std::vector<std::string> uuids(d.camera_sns.size());
    for (size_t j = 0; j < d.camera_sns.size(); ++j) {
      int seen = 0;
      for (const auto& cam : *list) {
        if (!cam.is_object() || cam.value("cameraSN", "") != d.camera_sns[j]) continue;
        ++seen;
        const std::string bound_to = cam.value("computerUUID", "");
        const int state = cam.value("state", -1);
        uuids[j] = cam.value("cameraUUID", "");
        if (d.bindings[j] == Binding::kPresent && (bound_to.empty() || state != d.states[j]))
          s_.findings->Add("listing against stored", "getCameraInfo " + d.computer_sn + ": camera " +
                                                         d.camera_sns[j] + " not listed as bound: " + cam.dump());
        if (d.bindings[j] == Binding::kAbsent && (!bound_to.empty() || state != 1))
          s_.findings->Add("listing against stored", "getCameraInfo " + d.computer_sn + ": camera " +
                                                         d.camera_sns[j] + " listed as bound after its removal: " +
                                                         cam.dump());
        if (!bound_to.empty()) computer_uuid = bound_to;
      }
      if (seen != 1)
        s_.findings->Add("listing against stored", "getCameraInfo " + d.computer_sn + ": camera " + d.camera_sns[j] +
                                                       " listed " + std::to_string(seen) + " times");
    }
    std::lock_guard<std::mutex> lock(s_.mu);
    DeviceRecord& stored = s_.devices[at];
    if (stored.computer_uuid.empty() && !computer_uuid.empty()) stored.computer_uuid = computer_uuid;
    if (stored.camera_uuids.empty()) stored.camera_uuids = uuids;
  }

  void DeleteBinding() {
    if (mine_.empty()) return;
    const size_t at = mine_[static_cast<size_t>(Draw(0, static_cast<int>(mine_.size()) - 1))];
    std::string target;
    std::string what;
    size_t j = 0;
    {
      std::lock_guard<std::mutex> lock(s_.mu);
      DeviceRecord& d = s_.devices[at];
      if (d.computer_uuid.empty() || d.camera_uuids.size() != d.camera_sns.size()) return;
      j = static_cast<size_t>(Draw(0, static_cast<int>(d.camera_sns.size()) - 1));
      if (d.bindings[j] != Binding::kPresent || d.camera_uuids[j].empty()) return;
      target = "/api/v1/quellin/deleteCameraInfo?cameraUUID=" + d.camera_uuids[j] + "&computerUUID=" + d.computer_uuid;
      what = "deleteCameraInfo " + d.camera_sns[j] + " from " + d.computer_sn;
    }
    Answer a = Call(s_, "DELETE", target, "", shop_);
    Outcome o = WriteOutcome(s_, what, a, "删除摄像头信息成功", kDeleteFailures);
    Count(s_, std::string("deleteCameraInfo ") + OutcomeName(o));
    Pause(a);
    std::lock_guard<std::mutex> lock(s_.mu);
    DeviceRecord& d = s_.devices[at];
    if (o == Outcome::kStored) d.bindings[j] = Binding::kAbsent;
    if (o == Outcome::kUnknown) d.bindings[j] = Binding::kEither;
    d.delete_answers.push_back(d.camera_sns[j] + ": " + Summary(a));
  }

  int PickAcked() { return acked_.empty() ? -1 : Draw(0, static_cast<int>(acked_.size()) - 1); }

  void ListLog() {
    int i = PickAcked();
    if (i < 0) return;
    const std::string& worker = acked_[static_cast<size_t>(i)];
    Json body{{"page", 1}, {"size", 10}, {"queryParams", worker}, {"startTime", ""}, {"endTime", ""}};
    Answer a = Call(s_, "POST", "/api/v1/quellin/getDailyRecordList", body.dump(), kUploadShop);
    auto page = ReadAnswer(s_, "getDailyRecordList " + worker, a, kLogListFailures);
    Count(s_, page ? "getDailyRecordList ok" : "getDailyRecordList failed");
    Pause(a);
    if (!page) return;
    const Json& data = (*page)["data"];
    if (!page->is_object() || (*page)["totalElements"] != 1 || !data.is_array() || data.size() != 1 ||
        data[0].value("workerID", "") != worker) {
      s_.findings->Add("listing against stored", "getDailyRecordList " + worker + ": not one entry: " + Summary(a));
      return;
    }
    const Json& images = data[0]["imagesInfo"];
    if (!images.is_null() && (!images.is_array() || images.size() != acked_images_[static_cast<size_t>(i)].size()))
      s_.findings->Add("listing against stored", "getDailyRecordList " + worker + ": images " + images.dump());
    if (images.is_array() && !images.empty()) urls_.emplace_back(i, images[0].value("ossImageURL", ""));
  }

  void ImagesInfo() {
    int i = PickAcked();
    if (i < 0) return;
    const std::string worker = acked_[static_cast<size_t>(i)];
    Json body{{"page", 1}, {"size", 1}, {"queryParams", worker}, {"startTime", ""}, {"endTime", ""}};
    Answer l = Call(s_, "POST", "/api/v1/quellin/getDailyRecordList", body.dump(), kUploadShop);
    auto page = ReadAnswer(s_, "getDailyRecordList " + worker, l, kLogListFailures);
    Pause(l);
    if (!page || !(*page)["data"].is_array() || (*page)["data"].empty()) return;
    const std::string uid = (*page)["data"][0].value("uid", "");
    Answer a = Call(s_, "GET", "/api/v1/quellin/getImagesInfo?dailyRecordUID=" + uid, "", kUploadShop);
    auto images = ReadAnswer(s_, "getImagesInfo " + worker, a, kImagesInfoFailures);
    Count(s_, images ? "getImagesInfo ok" : "getImagesInfo failed");
    Pause(a);
    if (images && (!images->is_array() || images->size() != acked_images_[static_cast<size_t>(i)].size()))
      s_.findings->Add("listing against stored", "getImagesInfo " + worker + ": " + Summary(a));
  }

  void FetchImage() {
    if (urls_.empty()) return ListLog();
    auto [i, url] = urls_[static_cast<size_t>(Draw(0, static_cast<int>(urls_.size()) - 1))];
    auto at = url.find("/images/");
    if (at == std::string::npos) return;
    const std::string path = url.substr(at);
    Answer a = Call(s_, "GET", path, "", kUploadShop);
    // libfiu fails an open with any errno open may give, "no such file" and
    // "permission denied" among them, which the service rightly answers 404:
    // a 404 that the next two tries do not repeat was such a lie.
    for (int again = 0; again < 2 && a.status == 404; ++again) {
      Count(s_, "image GET 404 tried again");
      a = Call(s_, "GET", path, "", kUploadShop);
    }
    Count(s_, "image GET " + std::to_string(a.status));
    Pause(a);
    const std::string& want = acked_images_[static_cast<size_t>(i)][0];
    if (a.status == 200 && a.body != want)
      s_.findings->Add("image against stored", "GET " + path + " of " + acked_[static_cast<size_t>(i)] +
                                                   ": 200 with other bytes (" + std::to_string(a.body.size()) +
                                                   " of " + std::to_string(want.size()) + ")");
    else if (a.status != 200 && a.status != 0 && a.status != 500 && a.status != 503)
      s_.findings->Add("image against stored", "GET " + path + " of acknowledged " + acked_[static_cast<size_t>(i)] +
                                                   ": " + Summary(a));
  }

  void Export() {
    int i = PickAcked();
    if (i < 0) return;
    const std::string& worker = acked_[static_cast<size_t>(i)];
    Json body{{"page", 1}, {"size", 10}, {"queryParams", worker}, {"startTime", Today()}, {"endTime", Today(1)}};
    Answer a = Call(s_, "POST", "/api/v1/quellin/getDailyRecordExcel", body.dump(), kUploadShop);
    auto bytes = ReadAnswer(s_, "getDailyRecordExcel " + worker, a, kExportFailures);
    Count(s_, bytes ? "getDailyRecordExcel ok" : "getDailyRecordExcel failed");
    Pause(a);
    if (!bytes) return;
    if (!bytes->is_array()) {
      s_.findings->Add("export against stored", "getDailyRecordExcel " + worker + ": no byte array");
      return;
    }
    std::string file;
    for (const auto& b : *bytes) file.push_back(static_cast<char>(std::atoi(b.get<std::string>().c_str())));
    const std::string path = s_.images_dir + "/../export-" + worker + ".xlsx";
    support::WriteFile(path, file);
    const std::string text = Unzip(path);
    std::filesystem::remove(path);
    if (text.find(worker) == std::string::npos)
      s_.findings->Add("export against stored", "getDailyRecordExcel " + worker + ": workbook of " +
                                                    std::to_string(file.size()) +
                                                    " bytes is no whole workbook holding the entry");
  }

  // Every part of a workbook, "" when it is no whole zip.
  static std::string Unzip(const std::string& path) {
    std::string command = "unzip -p '" + path + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      if (pclose(p) != 0) return "";
    }
    return out;
  }

  Shared& s_;
  int round_;
  int index_;
  std::mt19937 rng_;
  std::string shop_;
  int seq_ = 0;
  std::vector<std::string> acked_;
  std::vector<std::vector<std::string>> acked_images_;
  std::vector<std::pair<int, std::string>> urls_;
  std::vector<size_t> mine_;  // this client's devices in Shared::devices
};

// ---------------------------------------------------------------- checks

// What a faultless restart finds stored, read once.
struct Stored {
  std::map<std::string, std::vector<std::string>> entries;  // worker -> entry uids
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> images;  // entry uid -> (path, content)
  std::map<std::string, int> computers;                     // shop|sn -> rows
  std::map<std::string, std::string> computer_uid;          // shop|sn -> uid
  std::map<std::string, int> cameras;                       // shop|sn -> rows
  std::map<std::string, std::string> camera_uid;            // shop|sn -> uid
  std::map<std::string, std::vector<int>> bindings;         // shop|computer uid|camera uid -> states
  std::set<std::string> image_paths;

  explicit Stored(const std::string& db) {
    for (auto& r : support::SqlRows(db, "SELECT worker_id, uid FROM daily_record")) entries[r[0]].push_back(r[1]);
    for (auto& r : support::SqlRows(db, "SELECT daily_record_uid, oss_image_url, image_content FROM image")) {
      images[r[0]].emplace_back(r[1], r[2]);
      image_paths.insert(r[1]);
    }
    for (auto& r : support::SqlRows(db, "SELECT shop_code, computer_sn, uid FROM computer_info")) {
      ++computers[r[0] + "|" + r[1]];
      computer_uid[r[0] + "|" + r[1]] = r[2];
    }
    for (auto& r : support::SqlRows(db, "SELECT shop_code, camera_sn, uid FROM camera_info")) {
      ++cameras[r[0] + "|" + r[1]];
      camera_uid[r[0] + "|" + r[1]] = r[2];
    }
    for (auto& r : support::SqlRows(db, "SELECT shop_code, computer_uuid, camera_uuid, state FROM camera_computer_merge"))
      bindings[r[0] + "|" + r[1] + "|" + r[2]].push_back(std::atoi(r[3].c_str()));
  }
};

// "" when the upload's entry is whole (one entry, its rows, its bytes) or, for
// `may_be_absent`, not there at all; else what is wrong.
std::string UploadProblem(const Stored& st, const std::string& images_dir, const UploadRecord& u) {
  auto e = st.entries.find(u.worker);
  const size_t entries = e == st.entries.end() ? 0 : e->second.size();
  if (u.outcome == Outcome::kNotStored) return entries == 0 ? "" : "answered as failed, yet its entry is stored";
  if (entries == 0) return u.outcome == Outcome::kStored ? "answered as stored, yet no entry" : "";
  if (entries > 1) return std::to_string(entries) + " entries";
  auto rows = st.images.find(e->second[0]);
  const size_t n = rows == st.images.end() ? 0 : rows->second.size();
  if (n != u.images.size())
    return "entry with " + std::to_string(n) + " of its " + std::to_string(u.images.size()) + " image rows";
  for (const auto& [path, content] : rows->second) {
    size_t i = content.size() > 3 ? static_cast<size_t>(std::atoi(content.c_str() + 3)) : 99;
    if (content.rfind("img", 0) != 0 || i >= u.images.size()) return "image row with content " + content;
    const std::string full = images_dir + path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec)) return "image row " + path + " without its file";
    if (support::ReadFile(full) != u.images[i]) return "file " + path + " does not hold image " + content;
  }
  return "";
}

std::string DeviceProblem(const Stored& st, const DeviceRecord& d) {
  const std::string key = d.shop + "|" + d.computer_sn;
  auto c = st.computers.find(key);
  const int computers = c == st.computers.end() ? 0 : c->second;
  int cameras = 0;
  for (const auto& sn : d.camera_sns) {
    auto it = st.cameras.find(d.shop + "|" + sn);
    const int rows = it == st.cameras.end() ? 0 : it->second;
    if (rows > 1) return std::to_string(rows) + " rows of camera " + sn;
    cameras += rows;
  }
  const int want_cameras = static_cast<int>(d.camera_sns.size());
  if (d.saved == Outcome::kNotStored) {
    if (computers || cameras) return "answered as failed, yet " + std::to_string(computers) + " computer and " +
                                     std::to_string(cameras) + " camera rows are stored";
    return "";
  }
  if (cameras == 0 && computers == 0) {
    return d.saved == Outcome::kStored ? "answered as stored, yet no computer and no camera row" : "";
  }
  if (cameras != want_cameras) return std::to_string(cameras) + " of " + std::to_string(want_cameras) + " camera rows";
  bool any_present = false, all_absent = true;
  for (size_t j = 0; j < d.camera_sns.size(); ++j) {
    any_present |= d.bindings[j] == Binding::kPresent;
    all_absent &= d.bindings[j] == Binding::kAbsent;
  }
  if (computers > 1) return std::to_string(computers) + " computer rows";
  if (any_present && computers == 0) return "computer row gone while a binding should remain";
  if (all_absent && computers == 1) return "computer row kept after its last binding was removed";
  const std::string computer = c == st.computers.end() ? "" : st.computer_uid.at(key);
  for (size_t j = 0; j < d.camera_sns.size(); ++j) {
    const std::string camera = st.camera_uid.at(d.shop + "|" + d.camera_sns[j]);
    auto b = st.bindings.find(d.shop + "|" + computer + "|" + camera);
    const size_t n = b == st.bindings.end() ? 0 : b->second.size();
    if (n > 1) return std::to_string(n) + " bindings of camera " + d.camera_sns[j];
    if (d.bindings[j] == Binding::kPresent && (n == 0 || b->second[0] != d.states[j]))
      return "binding of camera " + d.camera_sns[j] + " missing or with another state";
    if (d.bindings[j] == Binding::kAbsent && n == 1) return "binding of camera " + d.camera_sns[j] + " still there";
    if (d.bindings[j] == Binding::kEither && d.saved == Outcome::kUnknown && n == 0 && computers == 1)
      return "computer stored without the binding of camera " + d.camera_sns[j];
  }
  return "";
}

// Image files that no row names, relative to the image folder.
std::vector<std::string> UnnamedFiles(const std::string& images_dir, const std::set<std::string>& named) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(images_dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = it->path().string().substr(images_dir.size());
    if (!named.count(rel)) out.push_back(rel);
  }
  return out;
}

bool TablesReady(const std::string& db) {
  for (int i = 0; i < 1000; ++i) {
    if (support::SqlValue(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                              "('daily_record','image','camera_info','computer_info','camera_computer_merge')") == "5")
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string Tail(const std::string& text, size_t n = 1500) {
  return text.size() > n ? "..." + text.substr(text.size() - n) : text;
}

// ---------------------------------------------------------------- the run

TEST(FaultInjection, EveryAnswerMatchesWhatIsStored) {
  if (support::TestsWindowsBinary()) GTEST_SKIP() << "libfiu's preloads work on this build's own binary only";
  if (!support::FiuInstalled()) {
    if (std::getenv("CI")) FAIL() << "libfiu is missing: run scripts/install-deps.sh (libfiu-dev, fiu-utils)";
    GTEST_SKIP() << "libfiu is missing: run scripts/install-deps.sh (libfiu-dev, fiu-utils)";
  }
  std::string kinds_error;
  const std::vector<support::FaultKind> kinds = support::FaultKindsFromEnvironment(&kinds_error);
  ASSERT_TRUE(kinds_error.empty()) << kinds_error;
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("QUELLIN_FAULT_SEED"); s && *s) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  int seconds = kDefaultSeconds;
  if (const char* s = std::getenv("QUELLIN_FAULT_SECONDS"); s && *s) seconds = std::max(5, std::atoi(s));
  const std::string repeat = "QUELLIN_FAULT_SEED=" + std::to_string(seed) +
                             " QUELLIN_FAULT_KINDS=" + support::DescribeFaultKinds(kinds) +
                             " QUELLIN_FAULT_SECONDS=" + std::to_string(seconds);
  std::printf("fault injection: %s\n", repeat.c_str());
  std::fflush(stdout);
  std::mt19937 rng(seed);

  support::TempDir dir;
  const std::string db = dir / "quellin.db";
  const std::string images = dir / "images";
  const std::string fifo = dir / "fiu-ctrl";
  std::filesystem::create_directories(images);
  Findings findings;
  Shared shared;
  shared.images_dir = images;
  shared.findings = &findings;
  const auto round_time = std::chrono::milliseconds(seconds * 1000 / kRounds);
  bool kills = false;
  for (const auto& k : kinds) kills |= k.name == "kill";
  // The workbook writer runs in a process of its own, which starts after the
  // faults are on and makes a few thousand allocations: its allocations fail
  // more often, so that some exports meet a writer that crashes.
  double child_alloc = 0;
  for (const auto& k : kinds)
    if (k.name == "alloc") child_alloc = k.probability * kChildAllocFactor;
  std::set<std::string> reported_files;    // each reported once, at the first round that shows it
  std::set<std::string> reported_records;  // same for uploads and computers

  for (int round = 0; round < kRounds; ++round) {
    shared.round = round;
    // Under faults.
    {
      std::atomic<bool> stop{false};
      auto proc = std::make_unique<support::ServiceProcess>(dir.path());
      int port = support::FreePort();
      proc->WriteConfig(support::TestConfig(dir.path(), port));
      shared.port = port;
      int restarts = 0;
      // "" once the service listens with its tables and the faults are on,
      // else why not. A port taken by another test meanwhile is tried anew.
      auto start_faulty = [&]() -> std::string {
        std::string why;
        for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
          if (attempt > 0) {
            if (proc->Running()) proc->Signal(SIGKILL), proc->Wait(5s);
            proc = std::make_unique<support::ServiceProcess>(dir.path());
            port = support::FreePort();
            proc->WriteConfig(support::TestConfig(dir.path(), port));
            shared.port = port;
          }
          unsigned run_seed = seed + static_cast<unsigned>(round * 1000 + restarts * 10 + attempt);
          if (!proc->Start({}, support::FiuEnvironment(fifo, QUELLIN_FIU_EXTRA_PRELOAD, run_seed, child_alloc))) {
            why = "fork failed";
            continue;
          }
          if (!proc->WaitListening(port, 30s)) {
            why = "not listening on " + std::to_string(port) + " (running " + std::to_string(proc->Running()) +
                  "): " + Tail(proc->Stderr(), 600) + Tail(proc->Stdout(), 600);
            continue;
          }
          if (!TablesReady(db)) {
            why = "no tables";
            continue;
          }
          why = support::EnableFaults(proc->pid(), fifo, kinds);
          if (why.empty()) return "";
        }
        return why;
      };
      {
        const std::string why = start_faulty();
        ASSERT_EQ(why, "") << "round " << round << ": no start under libfiu";
      }
      std::vector<std::thread> clients;
      for (int c = 0; c < kClients; ++c) {
        unsigned client_seed = seed * 31u + static_cast<unsigned>(round * kClients + c);
        clients.emplace_back([&, round, c, client_seed] { Client(shared, round, c, client_seed).Run(stop); });
      }
      const auto round_start = Clock::now();
      const auto kill_at =
          round_start + std::chrono::milliseconds(std::uniform_int_distribution<int>(
                            static_cast<int>(round_time.count() / 3), static_cast<int>(round_time.count() * 2 / 3))(rng));
      bool killed = false;
      while (Clock::now() - round_start < round_time) {
        std::this_thread::sleep_for(20ms);
        if (kills && KillRound(round) && !killed && Clock::now() >= kill_at) {
          // A commit whose sync failed leaves its frames in the write-ahead
          // log until a later commit writes over them: every database sync
          // (SQLite's fdatasync; image files use fsync, which keeps working so
          // that uploads reach their commit) fails for a moment before the
          // kill, so that the last failed commit is still there when the
          // restart reads the log.
          std::vector<support::FaultKind> every_sync;
          for (const auto& k : kinds)
            if (k.name == "sync") every_sync.push_back({"sync", {"posix/io/sync/fdatasync"}, 1});
          if (!every_sync.empty() && support::EnableFaults(proc->pid(), fifo, every_sync).empty())
            std::this_thread::sleep_for(kAllSyncsFailBeforeKill);
          proc->Signal(SIGKILL);
          const int st = proc->Wait(5s);
          {
            std::lock_guard<std::mutex> lock(shared.mu);
            shared.ends.push_back(Clock::now());
          }
          if (st != 128 + SIGKILL)
            findings.Add("service ended by itself", "round " + std::to_string(round) +
                                                        ": before the kill, status " + std::to_string(st));
          killed = true;
          break;  // the rest of the round's traffic meets a service that is gone
        }
        if (!proc->Running()) {
          const int st = proc->Wait(1s);
          {
            std::lock_guard<std::mutex> lock(shared.mu);
            shared.ends.push_back(Clock::now());
          }
          findings.Add("service ended by itself",
                       "round " + std::to_string(round) + " after " +
                           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - round_start)
                                              .count()) +
                           " ms: status " + std::to_string(st) + (st > 128 ? " (signal " + std::to_string(st - 128) + ")" : "") +
                           "; standard error: " + Tail(proc->Stderr(), 600) + "; log: " + Tail(proc->Log(), 600));
          if (++restarts > kMaxRestartsPerRound) break;
          proc = std::make_unique<support::ServiceProcess>(dir.path());
          if (const std::string why = start_faulty(); !why.empty()) {
            findings.Add("service ended by itself", "round " + std::to_string(round) + ": no restart under libfiu: " + why);
            break;
          }
        }
      }
      if (killed) std::this_thread::sleep_for(300ms);
      stop = true;
      for (auto& t : clients) t.join();
      if (!killed && proc->Running()) {
        proc->Signal(SIGTERM);
        const int st = proc->Wait(10s);
        if (st != 0) {
          findings.Add("service ended by itself",
                       "round " + std::to_string(round) + ": SIGTERM ended it with status " + std::to_string(st) +
                           "; standard error: " + Tail(proc->Stderr()));
          if (st == -1) proc->Signal(SIGKILL), proc->Wait(5s);
        }
      }
    }

    // Requests the service took and never answered, while it lived.
    {
      std::lock_guard<std::mutex> lock(shared.mu);
      for (const auto& [r, what, a] : shared.unanswered) {
        if (r != round) continue;
        bool excused = false;
        for (auto t : shared.ends) excused |= t >= a.start - 100ms && t <= a.end + 1s;
        if (!excused) findings.Add("no answer while running", "round " + std::to_string(r) + ": " + what + ": " + Summary(a));
      }
    }

    // Without faults: the restart's view of everything answered so far.
    support::ServiceProcess proc(dir.path());
    const int port = support::FreePort();
    proc.WriteConfig(support::TestConfig(dir.path(), port));
    ASSERT_TRUE(proc.Start()) << round;
    ASSERT_TRUE(proc.WaitListening(port)) << "round " << round << ": no restart without faults: " << proc.Stderr();
    ASSERT_TRUE(TablesReady(db)) << round;
    const std::string integrity = support::SqlValue(db, "PRAGMA integrity_check");
    if (integrity != "ok") findings.Add("database", "round " + std::to_string(round) + ": integrity_check " + integrity);

    std::vector<std::string> unnamed;
    const auto sweep_deadline = Clock::now() + kSweepWait;
    do {
      Stored now(db);
      unnamed = UnnamedFiles(images, now.image_paths);
      if (unnamed.empty()) break;
      std::this_thread::sleep_for(200ms);
    } while (Clock::now() < sweep_deadline);
    Stored stored(db);
    unnamed = UnnamedFiles(images, stored.image_paths);
    {
      // Each image's bytes start with its upload's worker id: name the upload
      // and its answer beside the file.
      std::map<std::string, const UploadRecord*> by_worker;
      std::lock_guard<std::mutex> lock(shared.mu);
      for (const auto& u : shared.uploads) by_worker[u.worker] = &u;
      for (const auto& f : unnamed) {
        if (!reported_files.insert(f).second) continue;
        const std::string head = support::ReadFile(images + f).substr(0, 64);
        std::string owner = "of no upload of this run";
        if (head.size() > 4) {
          const std::string worker = head.substr(4, head.find('#') == std::string::npos ? 0 : head.find('#') - 4);
          auto it = by_worker.find(worker);
          if (it != by_worker.end())
            owner = "of upload " + worker + " (round " + std::to_string(it->second->round) + ", " +
                    OutcomeName(it->second->outcome) + ": " + Summary(it->second->answer) + ")";
        }
        findings.Add("files no row names", "after round " + std::to_string(round) + ": " + f + " " + owner);
      }
    }

    std::lock_guard<std::mutex> lock(shared.mu);
    for (const auto& u : shared.uploads) {
      std::string p = UploadProblem(stored, images, u);
      if (!p.empty() && reported_records.insert(u.worker).second)
        findings.Add("upload against stored", "after round " + std::to_string(round) + ": upload " + u.worker +
                                                  " (round " + std::to_string(u.round) + ", " +
                                                  std::to_string(u.images.size()) + " images, " +
                                                  OutcomeName(u.outcome) + ": " + Summary(u.answer) + "): " + p);
    }
    for (const auto& d : shared.devices) {
      std::string p = DeviceProblem(stored, d);
      if (!p.empty() && reported_records.insert(d.computer_sn).second) {
        std::string deletes;
        for (const auto& del : d.delete_answers) deletes += "; delete " + del;
        findings.Add("registry against stored", "after round " + std::to_string(round) + ": computer " +
                                                    d.computer_sn + " (save " + OutcomeName(d.saved) + ": " +
                                                    d.save_answer + deletes + "): " + p);
      }
    }
    proc.Signal(SIGTERM);
    EXPECT_EQ(proc.Wait(10s), 0) << "round " << round << ": the faultless restart did not stop cleanly";
  }

  std::string counts;
  for (const auto& [what, n] : shared.counts) counts += "  " + what + ": " + std::to_string(n) + "\n";
  std::printf("requests:\n%s", counts.c_str());
  EXPECT_EQ(findings.Count(), 0u) << "repeat with: " << repeat << "\n" << findings.Report();
  // The faults met the traffic: some uploads were stored and, with faults on, some refused.
  EXPECT_GT(shared.counts["upload stored"], 0);
}

}  // namespace
