// The hourly upload and the daily update, end to end against the fake cloud.
// The schedule runs them at the full hour and at midnight of local time; the
// service is started in a time zone whose next full hour (or midnight) is a
// few seconds away, so a run comes soon without any hook in the program.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_cloud.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/snapshot_upload.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/base64.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using support::FakeCloud;
namespace fs = std::filesystem;

const char kProductPath[] = "/saas-quellin-service/api/v1/quellin/getClientProductInfo";
const char kCloudUploadPath[] = "/saas-quellin-service/api/v1/quellin/uploadImages";
const char kLocalInfo[] = "/saas-quellin-service/api/v1/quellin/localInfo";
const char kVersionPath[] = "/devops/api/v1/appVersion/max";
const char kDownloadPath[] = "/files/quellin";

// Seconds from now until the schedule's run: enough for the start under Wine
// and one upload through the API.
constexpr int kLeadSeconds = 15;

// A time zone ("TZ=QQQ-hh:mm:ss", east of UTC) in which the next multiple of
// `period` seconds of local time comes `lead` seconds from now; `at` gets
// that moment.
std::string ZoneWithBoundaryIn(long period, long lead, std::chrono::system_clock::time_point* at) {
  const auto now = std::chrono::system_clock::now();
  const long utc = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  const long target = utc + lead + 1;
  const long offset = ((-target) % period + period) % period;  // local = utc + offset
  *at = std::chrono::system_clock::time_point(std::chrono::seconds(target));
  char tz[48];
  std::snprintf(tz, sizeof tz, "TZ=QQQ-%02ld:%02ld:%02ld", offset / 3600, offset / 60 % 60, offset % 60);
  return tz;
}

// What the cloud was asked, for failure messages.
std::string Paths(const FakeCloud& cloud) {
  std::string out = "cloud requests:";
  for (const auto& r : cloud.Requests()) out += " " + r.method + " " + r.path;
  return out;
}

TEST(ScheduledJobs, TheHourlyUploadSendsEachEntryWithItsImagesAndMarksItSent) {
  FakeCloud cloud;
  cloud.Answer(kProductPath, {200, {}, FakeCloud::Envelope(
                                           R"({"usedSize":0.5,"totalSize":100.5,"dueTime":"2099-01-01","updateTime":""})"),
                              {}});
  cloud.Answer(kCloudUploadPath, {200, {}, R"({"code":200})", {}});
  cloud.Answer(kLocalInfo, {200, {}, FakeCloud::Envelope("null"), {}});
  std::chrono::system_clock::time_point due;
  const std::string zone = ZoneWithBoundaryIn(3600, kLeadSeconds, &due);
  support::ServiceFixture f([&](ordered_json& c) { c["Url"]["QuellinUrl"] = cloud.BaseURL() + "/saas-quellin-service"; },
                            {zone});
  ASSERT_TRUE(f.started) << f.proc.Stderr();

  const std::string image = std::string("\xff\xd8\x00jpeg", 7);
  support::HttpResponse up;
  // The schema step runs beside start-up; an upload can come before it is done.
  for (int i = 0; i < 100 && up.status != 200; ++i) {
    if (i > 0) std::this_thread::sleep_for(50ms);
    up = support::HttpRequest(f.port, "POST", "/api/v1/quellin/uploadImages", support::SnapshotUpload(image, "门口").dump(),
                              support::Identity("1", "S1"));
  }
  ASSERT_EQ(up.status, 200) << up.body;
  ASSERT_LT(std::chrono::system_clock::now(), due) << "the entry came after the run; raise kLeadSeconds";

  ASSERT_TRUE(cloud.WaitForRequests(kCloudUploadPath, 1, std::chrono::seconds(kLeadSeconds + 60)))
      << f.proc.Log() << Paths(cloud);
  const ordered_json sent = ordered_json::parse(cloud.RequestsTo(kCloudUploadPath).at(0).body);
  ASSERT_EQ(sent["imageDTOList"].size(), 1u) << sent.dump();
  EXPECT_EQ(sent["imageDTOList"][0]["base64Image"], tavlib::common::utils::Base64Encode(image));
  for (int i = 0; i < 100 && support::SqlValue(f.proc.DbPath(), "SELECT is_upload FROM daily_record") != "1"; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(support::SqlValue(f.proc.DbPath(), "SELECT is_upload FROM daily_record"), "1");
  EXPECT_EQ(f.proc.Log().find("读取文件失败"), std::string::npos) << f.proc.Log();
}

TEST(ScheduledJobs, TheDailyUpdateReplacesTheProgramInItsFolder) {
  FakeCloud cloud;
  cloud.Answer(kLocalInfo, {200, {}, FakeCloud::Envelope("null"), {}});
  cloud.Answer(kDownloadPath, {200, {}, "new program", {}});
  cloud.Answer(kVersionPath, {200, {}, FakeCloud::Envelope(R"({"kind":"青岚","updateVer":"v999.0.0","updateUrl":")" +
                                                            cloud.BaseURL() + kDownloadPath + R"("})"),
                              {}});
  // A copy of the program in a folder of its own (named in user text in the
  // zh-CN run), which the update may replace.
  support::TempDir dir;
  const std::string folder = dir / "upd-程序";
  fs::create_directories(folder);
  const bool windows = support::TestsWindowsBinary();
  const std::string program = folder + (windows ? "/quellin.exe" : "/quellin");
  fs::copy_file(windows ? std::getenv("QUELLIN_WINDOWS_EXE") : QUELLIN_BINARY, program);
  // The update script it starts leaves a mark. cmd.exe reads a batch file in
  // the OEM code page, so that one names its mark relative to the program
  // folder, where it runs.
  if (windows) {
    support::WriteFile(folder + "/agent.bat", "@echo started> marker.txt\r\n");
  } else {
    support::WriteFile(folder + "/agent.sh", "echo started > '" + folder + "/marker.txt'\n");
  }

  std::chrono::system_clock::time_point due;
  const std::string zone = ZoneWithBoundaryIn(24 * 3600, kLeadSeconds, &due);
  support::ServiceProcess proc(dir / "work");
  fs::create_directories(proc.workdir());
  const int port = support::FreePort();
  auto config = support::TestConfig(proc.workdir(), port);
  config["Url"]["QuellinUrl"] = cloud.BaseURL() + "/saas-quellin-service";
  config["Url"]["DevopsUrl"] = cloud.BaseURL() + "/devops";
  fs::create_directories(config["ImagePath"].get<std::string>());
  proc.WriteConfig(config);
  const std::string binary_env = windows ? "QUELLIN_WINDOWS_EXE=" + program : "QUELLIN_TEST_BINARY=" + program;
  ASSERT_TRUE(proc.Start({}, {zone, binary_env}));
  ASSERT_TRUE(proc.WaitListening(port, 60s)) << proc.Log();

  ASSERT_TRUE(cloud.WaitForRequests(kDownloadPath, 1, std::chrono::seconds(kLeadSeconds + 60)))
      << proc.Log() << Paths(cloud);
  bool replaced = false, started = false;
  for (int i = 0; i < 600 && !(replaced && started); ++i) {
    replaced = support::ReadFile(program) == "new program";
    started = fs::exists(folder + "/marker.txt");
    if (!(replaced && started)) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(replaced) << proc.Log();
  EXPECT_TRUE(started) << proc.Log();
  proc.Signal(SIGTERM);
  EXPECT_EQ(proc.Wait(60s), 0);
}

// The day log files of `folder`, oldest first.
std::string AllLogs(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder + "/logs"))
    if (e.path().filename().string().starts_with("log")) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += support::ReadFile(n);
  return out;
}

// Ends the program that agent.bat started (not a child of the test) by
// closing its tray window, as the end of a session does.
struct RestartedService {
  int port;
  ~RestartedService() {
    const char* control = std::getenv("QUELLIN_TRAY_CONTROL");
    if (!control) return;
    (void)std::system(("wine '" + std::string(control) + "' close >/dev/null 2>&1").c_str());
    for (int i = 0; i < 200 && support::HttpRequest(port, "GET", "/", "", {}).status != 0; ++i)
      std::this_thread::sleep_for(100ms);
  }
};

TEST(ScheduledJobs, TheShippedAgentRestartsTheServiceOnTheNewProgramAndKeepsItsData) {
  const char* zip = std::getenv("QUELLIN_WINDOWS_ZIP");
  if (!support::TestsWindowsBinary() || !zip) GTEST_SKIP() << "needs the Windows zip (scripts/test-windows.sh)";
  // The package unpacked into a Chinese program folder, which is also the
  // working folder, as the shop runs it.
  support::TempDir dir;
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && unzip -q '" + zip + "' && mv quellin 快照服务").c_str()), 0);
  const std::string folder = dir / "快照服务";
  const std::string program = folder + "/quellin.exe";
  // The new program: the same one, with another version text.
  std::string next = support::ReadFile(program);
  size_t replaced = 0;
  for (size_t at = next.find("v1.0.0"); at != std::string::npos; at = next.find("v1.0.0", at + 6), ++replaced)
    next.replace(at, 6, "v1.0.1");
  ASSERT_GT(replaced, 0u);

  FakeCloud cloud;
  cloud.Answer(kLocalInfo, {200, {}, FakeCloud::Envelope("null"), {}});
  cloud.Answer(kDownloadPath, {200, {}, next, {}});
  cloud.Answer(kVersionPath, {200, {}, FakeCloud::Envelope(R"({"kind":"青岚","updateVer":"v1.0.1","updateUrl":")" +
                                                            cloud.BaseURL() + kDownloadPath + R"("})"),
                              {}});
  const int port = support::FreePort();
  auto config = support::TestConfig(folder, port);
  config["ImagePath"] = "./images";
  config["Url"]["QuellinUrl"] = cloud.BaseURL() + "/saas-quellin-service";
  config["Url"]["DevopsUrl"] = cloud.BaseURL() + "/devops";
  support::ServiceProcess proc(folder);
  proc.WriteConfig(config);
  std::chrono::system_clock::time_point due;
  const std::string zone = ZoneWithBoundaryIn(24 * 3600, kLeadSeconds, &due);
  ASSERT_TRUE(proc.Start({}, {zone, "QUELLIN_WINDOWS_EXE=" + program}));
  ASSERT_TRUE(proc.WaitListening(port, 60s)) << proc.Log();
  RestartedService restarted{port};

  const std::string image = std::string("\xff\xd8\x00jpeg", 7);
  support::HttpResponse up;
  for (int i = 0; i < 100 && up.status != 200; ++i) {
    if (i > 0) std::this_thread::sleep_for(50ms);
    up = support::HttpRequest(port, "POST", "/api/v1/quellin/uploadImages", support::SnapshotUpload(image, "门口").dump(),
                              support::Identity("1", "S1"));
  }
  ASSERT_EQ(up.status, 200) << up.body;
  ASSERT_LT(std::chrono::system_clock::now(), due) << "the entry came after the update; raise kLeadSeconds";

  // The old process is asked to close and shuts down in order.
  EXPECT_EQ(proc.Wait(std::chrono::seconds(kLeadSeconds + 90)), 0) << proc.Log() << Paths(cloud);
  EXPECT_EQ(support::ReadFile(program), next);
  // The new program starts on the new day of the service's zone, into that day's log file.
  std::string log;
  for (int i = 0; i < 600 && log.find("Version: v1.0.1") == std::string::npos; ++i) {
    if (i > 0) std::this_thread::sleep_for(100ms);
    log = AllLogs(folder);
  }
  ASSERT_NE(log.find("Version: v1.0.1"), std::string::npos) << log << support::ReadFile(folder + "/logs/agent.log");
  EXPECT_LT(log.find("\tServer exiting"), log.find("Version: v1.0.1")) << log;
  const std::string agent_log = support::ReadFile(folder + "/logs/agent.log");
  EXPECT_NE(agent_log.find("new quellin.exe started"), std::string::npos) << agent_log;

  // The new program answers with what was written before.
  const std::set<std::string> images = support::StoredImages(folder + "/images");
  ASSERT_EQ(images.size(), 1u) << log;
  const std::string stored = *images.begin();
  support::HttpResponse got;
  for (int i = 0; i < 300 && got.status == 0; ++i) {
    if (i > 0) std::this_thread::sleep_for(100ms);
    got = support::HttpRequest(port, "GET", "/images" + stored, "", {});
  }
  EXPECT_EQ(got.status, 200) << stored << "\n" << log;
  EXPECT_EQ(got.body, image);
  EXPECT_EQ(support::SqlValue(proc.DbPath(), "SELECT count(*) FROM daily_record"), "1");
  EXPECT_EQ(support::SqlValue(proc.DbPath(), "SELECT count(*) FROM image"), "1");
}

}  // namespace
