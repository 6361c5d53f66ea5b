// The Windows installer under Wine, the way a rollout to many shops runs it:
// a silent install with the shop's answers into a Chinese folder, the service
// it starts serving an upload and its image, the start at logon and the
// Start-menu entries, an upgrade that keeps the data, and an uninstall that
// keeps the data until asked to remove it. Skipped unless
// scripts/test-windows.sh names the installer (QUELLIN_WINDOWS_SETUP).

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"
#include "support/snapshot_upload.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kMenuFolder[] = "青岚快照服务";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs a Windows program under Wine with `args` as they are (no shell
// reading of backslashes); its exit status.
int Wine(const std::string& program, const std::vector<std::string>& args) {
  std::string command = "wine '" + program + "'";
  for (const auto& a : args) command += " '" + a + "'";
  command += " >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool Answers(int port) { return support::HttpRequest(port, "GET", "/images/", "", {}).status != 0; }

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// The Start menu's program folder of the prefix's user (Wine's user name
// is the Unix one).
fs::path StartMenu() {
  for (const auto& user : fs::directory_iterator(fs::path(Env("WINEPREFIX")) / "drive_c/users")) {
    fs::path programs = user.path() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs";
    if (fs::exists(programs / kMenuFolder) || fs::exists(programs / "StartUp" / (std::string(kMenuFolder) + ".lnk")))
      return programs;
  }
  return {};
}

// Ends a service the installer started (not a child of the test).
struct InstalledService {
  int port;
  ~InstalledService() {
    const std::string control = Env("QUELLIN_TRAY_CONTROL");
    if (control.empty() || !Answers(port)) return;
    (void)Wine(control, {"close"});
    (void)WaitFor([this] { return !Answers(port); }, 30s);
  }
};

// The path of the one image below `images`, "" unless there is exactly one.
std::string OnlyImage(const std::string& images) {
  const std::set<std::string> stored = support::StoredImages(images);
  return stored.size() == 1 ? *stored.begin() : "";
}

TEST(WineInstaller, SilentRolloutUpgradeAndUninstallKeepTheShopsData) {
  const std::string setup = Env("QUELLIN_WINDOWS_SETUP");
  if (setup.empty()) GTEST_SKIP() << "needs the Windows installer (scripts/test-windows.sh)";
  support::TempDir dir;
  const std::string folder = dir / "用户程序/快照服务";
  const std::string images = dir / "抓拍 图片";  // made by the installer
  const int port = support::FreePort();
  InstalledService service{port};

  // A silent install with the shop's answers; /D comes last, unquoted.
  const std::vector<std::string> answers = {"/S", "/TENANT=7", "/SHOP=S-01#",
                                            "/IMAGES=" + support::ServicePath(images),
                                            "/PORT=" + std::to_string(port), "/D=" + support::ServicePath(folder)};
  ASSERT_EQ(Wine(setup, answers), 0);
  for (const char* f : {"quellin.exe", "quellin.ico", "agent.bat", "README-windows.txt", "uninst.exe"})
    EXPECT_TRUE(fs::exists(folder + "/" + f)) << f;
  EXPECT_TRUE(fs::is_directory(images));
  // quellin.json as Notepad writes it, with the path's backslashes escaped.
  const std::string config_text = support::ReadFile(folder + "/quellin.json");
  ASSERT_TRUE(config_text.starts_with("\xEF\xBB\xBF")) << config_text;
  EXPECT_NE(config_text.find("\r\n"), std::string::npos);
  const auto config = nlohmann::json::parse(config_text.substr(3));
  EXPECT_EQ(config["ImagePath"], support::ServicePath(images));
  EXPECT_EQ(config["Port"], std::to_string(port));
  EXPECT_EQ(config["TenantID"], 7);
  EXPECT_EQ(config["ShopCode"], "S-01#");

  // Start at logon, and the Start-menu entries (viewer, log folder, uninstall).
  const fs::path menu = StartMenu();
  ASSERT_FALSE(menu.empty()) << "no Start menu entries in " << Env("WINEPREFIX");
  EXPECT_TRUE(fs::exists(menu / "StartUp" / (std::string(kMenuFolder) + ".lnk")));
  std::vector<std::string> entries;
  std::string viewer;
  for (const auto& e : fs::directory_iterator(menu / kMenuFolder)) {
    entries.push_back(e.path().filename().string());
    if (e.path().extension() == ".url") viewer = support::ReadFile(e.path().string());
  }
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_NE(viewer.find("URL=http://127.0.0.1:" + std::to_string(port) + "/ui/"), std::string::npos) << viewer;

  // The service the installer started serves the shop.
  ASSERT_TRUE(WaitFor([&] { return Answers(port); }, 60s)) << support::ReadFile(folder + "/stdout.txt");
  const std::string image = "snapshot bytes";
  support::HttpResponse up;
  ASSERT_TRUE(WaitFor(
      [&] {
        up = support::HttpRequest(port, "POST", "/api/v1/quellin/uploadImages", support::SnapshotUpload(image).dump(),
                                  support::Identity("7", "S-01#"));
        return up.status == 200;
      },
      30s))
      << up.body;
  const std::string stored = OnlyImage(images);
  ASSERT_NE(stored, "");
  EXPECT_EQ(support::HttpRequest(port, "GET", "/images" + stored, "", {}).body, image);

  // An upgrade with other answers: the running service is stopped in order,
  // the shop's settings and data stay, and the service runs again.
  std::vector<std::string> other = answers;
  other[1] = "/TENANT=9";
  other[4] = "/PORT=" + std::to_string(support::FreePort());
  ASSERT_EQ(Wine(setup, other), 0);
  EXPECT_EQ(support::ReadFile(folder + "/quellin.json"), config_text);
  ASSERT_TRUE(WaitFor([&] { return Answers(port); }, 60s));
  EXPECT_EQ(support::HttpRequest(port, "GET", "/images" + stored, "", {}).body, image);
  EXPECT_EQ(support::SqlValue(folder + "/quellin.db", "SELECT count(*) FROM daily_record"), "1");
  std::string logs;
  for (const auto& e : fs::directory_iterator(folder + "/logs")) logs += support::ReadFile(e.path().string());
  EXPECT_NE(logs.find("\tServer exiting"), std::string::npos) << logs;

  // Uninstalling (in place, so that it is done when the call returns)
  // stops the service and removes the program; the data stays.
  const std::string in_place = "_?=" + support::ServicePath(folder);
  ASSERT_EQ(Wine(folder + "/uninst.exe", {"/S", in_place}), 0);
  EXPECT_FALSE(Answers(port));
  EXPECT_FALSE(fs::exists(folder + "/quellin.exe"));
  EXPECT_FALSE(fs::exists(menu / "StartUp" / (std::string(kMenuFolder) + ".lnk")));
  EXPECT_FALSE(fs::exists(menu / kMenuFolder));
  for (const char* f : {"quellin.json", "quellin.db", "logs"}) EXPECT_TRUE(fs::exists(folder + "/" + f)) << f;
  EXPECT_EQ(OnlyImage(images), stored);

  // Asked to, it removes the data of its folder too.
  ASSERT_EQ(Wine(folder + "/uninst.exe", {"/S", "/REMOVEDATA", in_place}), 0);
  for (const char* f : {"quellin.json", "quellin.db", "logs"}) EXPECT_FALSE(fs::exists(folder + "/" + f)) << f;
}

}  // namespace
