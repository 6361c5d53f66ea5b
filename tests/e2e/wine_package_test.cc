// The Windows package as a shop gets it, under Wine: the zip unpacked into a
// fresh folder works with its sample configuration (only the port changed),
// and a frame of a logged call stack is named by the README's command
// against the debug file built beside the zip. Skipped unless
// scripts/test-windows.sh names the zip (QUELLIN_WINDOWS_ZIP) and the debug
// file (QUELLIN_WINDOWS_DEBUG).

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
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

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The standard output of a shell command, "" when it fails.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0 ? out : "";
}

TEST(WinePackage, ZipWorksAsUnpackedWithTheSampleConfiguration) {
  const std::string zip = Env("QUELLIN_WINDOWS_ZIP");
  if (zip.empty()) GTEST_SKIP() << "needs the Windows zip (scripts/test-windows.sh)";
  support::TempDir dir;
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && unzip -q '" + zip + "'").c_str()), 0);
  const std::string folder = dir / "quellin";
  ASSERT_TRUE(fs::is_directory(folder + "/images")) << "the zip holds the folder its sample names";
  for (const char* f :
       {"quellin.exe", "quellin.ico", "quellin.json", "agent.bat", "README-windows.txt", "THIRD-PARTY-NOTICES.txt"})
    EXPECT_TRUE(fs::exists(folder + "/" + f)) << f;
  // Texts for Notepad: UTF-8 with a byte-order mark and CRLF line ends;
  // agent.bat CRLF alone, as cmd.exe reads it.
  for (const char* f : {"quellin.json", "README-windows.txt", "THIRD-PARTY-NOTICES.txt", "agent.bat"}) {
    const std::string text = support::ReadFile(folder + "/" + f);
    EXPECT_EQ(text.starts_with("\xEF\xBB\xBF"), std::string(f) != "agent.bat") << f;
    EXPECT_FALSE(std::regex_search(text, std::regex("[^\r]\n"))) << f << ": a line end without CR";
  }

  const int port = support::FreePort();
  std::string config = support::ReadFile(folder + "/quellin.json");
  const std::string sample_port = "\"Port\": \"8090\"";
  ASSERT_NE(config.find(sample_port), std::string::npos) << config;
  config.replace(config.find(sample_port), sample_port.size(), "\"Port\": \"" + std::to_string(port) + "\"");
  support::WriteFile(folder + "/quellin.json", config);

  support::ServiceProcess proc(folder);
  ASSERT_TRUE(proc.Start({}, {"QUELLIN_WINDOWS_EXE=" + folder + "/quellin.exe"}));
  ASSERT_TRUE(proc.WaitListening(port, 60s)) << proc.Log();
  // The schema step runs beside start-up; an upload can come before it is done.
  const std::string image = "snapshot bytes";
  const nlohmann::ordered_json body = support::SnapshotUpload(image);
  support::HttpResponse up;
  for (int i = 0; i < 100; ++i) {
    up = support::HttpRequest(port, "POST", "/api/v1/quellin/uploadImages", body.dump(), support::Identity("1", "S1"));
    if (up.status == 200) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(up.status, 200) << up.body;

  const std::set<std::string> images = support::StoredImages(folder + "/images");
  ASSERT_EQ(images.size(), 1u) << "one image stored below images/: " << proc.Log();
  const std::string stored = *images.begin();
  auto got = support::HttpRequest(port, "GET", "/images" + stored, "", {});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, image);
  // A logged Windows path has one kind of separator.
  std::smatch logged;
  const std::string log = proc.Log();
  ASSERT_TRUE(std::regex_search(log, logged, std::regex("\tpath:([^\n]*)"))) << log;
  EXPECT_EQ(logged[1].str().find('/'), std::string::npos) << logged[1];
  proc.Signal(SIGTERM);
  EXPECT_EQ(proc.Wait(60s), 0);
}

TEST(WinePackage, TheReadmeCommandNamesALoggedFrame) {
  const std::string debug = Env("QUELLIN_WINDOWS_DEBUG");
  if (debug.empty()) GTEST_SKIP() << "needs the Windows debug file (scripts/test-windows.sh)";
  support::TempDir dir;
  const int port = support::FreePort();
  auto config = support::TestConfig(dir.path(), port);
  config.erase("ShopCode");  // an error line with its call stack
  support::ServiceProcess proc(dir.path());
  proc.WriteConfig(config);
  ASSERT_TRUE(proc.Start());
  ASSERT_TRUE(proc.WaitForLog("店铺编号未配置", 60s)) << proc.Log();
  proc.Signal(SIGTERM);
  EXPECT_EQ(proc.Wait(60s), 0);

  std::smatch m;
  const std::string log = proc.Log();
  // The stack of the error line: the lines after it, up to the next log line.
  const size_t line_at = log.find("店铺编号未配置");
  const size_t caller_at = log.rfind('\t', log.rfind('\t', line_at - 1) - 1) + 1;
  const std::string caller = log.substr(caller_at, log.find('\t', caller_at) - caller_at);  // src/main.cc:102
  std::string stack = log.substr(log.find('\n', line_at) + 1);
  stack = stack.substr(0, std::regex_search(stack, m, std::regex(R"(\n\d{4}-\d\d-\d\dT)")) ? m.position(0) : stack.size());
  // No frame outside a module, nothing from below the thread's first frame.
  EXPECT_EQ(stack.find("\t?+0x"), std::string::npos) << stack;
  EXPECT_EQ(stack.find("+0xffff"), std::string::npos) << stack;
  std::vector<std::string> named;
  const std::regex own_frame(R"(quellin\.exe\+0x([0-9a-f]+))");
  for (std::sregex_iterator it(stack.begin(), stack.end(), own_frame), end;
       it != end; ++it) {
    // The README's form: the image base added to the logged offset, less one (a return address);
    // in the C locale, as the checks read its English words.
    char address[32];
    std::snprintf(address, sizeof address, "0x%llx",
                  0x140000000ULL + std::stoull((*it)[1].str(), nullptr, 16) - 1);
    named.push_back(CommandOutput("LC_ALL=C x86_64-w64-mingw32-addr2line -f -C -i -p -e '" + debug + "' " + address));
  }
  ASSERT_GE(named.size(), 2u) << stack;
  // The first frame is the logging call itself, at the logged line.
  EXPECT_TRUE(named[0].starts_with("main at ")) << named[0];
  EXPECT_NE(named[0].find(caller + "\n"), std::string::npos) << caller << " / " << named[0];
  for (const auto& n : named) {
    EXPECT_FALSE(n.empty());
    EXPECT_FALSE(n.starts_with("??")) << n << stack;
    EXPECT_TRUE(std::regex_search(n, std::regex(R"( at [^?\n]+:[0-9]+)"))) << n;
  }
}

}  // namespace
