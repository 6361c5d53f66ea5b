#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace support {

// The image folder's name in the test configuration: "images", or "图片" when
// QUELLIN_TEST_PATH_TEXT asks for folder names in user text.
std::string ImagesFolderName();

// A quellin.json for a test service on `port` with its images in
// <workdir>/<ImagesFolderName()> and both cloud base URLs on a closed loopback port (cloud
// calls fail at once). Tests change keys as they need.
nlohmann::ordered_json TestConfig(const std::string& workdir, int port);

// True when the tests run against the Windows executable (under Wine, see
// scripts/test-windows.sh) instead of this build's own binary.
bool TestsWindowsBinary();
// An absolute path as the service sees it: unchanged, or for the Windows
// executable in the form Wine gives it (drive Z:, backslashes).
std::string ServicePath(const std::string& path);
// The program name the service sees as its first argument.
std::string ServiceProgramName();

// The real service binary run in a working directory of a test.
class ServiceProcess {
 public:
  explicit ServiceProcess(std::string workdir) : workdir_(std::move(workdir)) {}
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Writes quellin.json and copies quellin.ico into the working directory.
  void WriteConfig(const nlohmann::ordered_json& config) const;
  void WriteConfigText(const std::string& text) const;
  void CopyIcon() const;
  // The Windows tray cannot run without its icon, so Start() puts one in the
  // working directory for the Windows executable unless a test turns that off
  // to see the failure. The POSIX tray needs none and gets none.
  void set_provide_icon(bool provide) { provide_icon_ = provide; }

  // Starts the binary with `args`; standard output and error go to
  // <workdir>/stdout.txt and stderr.txt. Extra environment as "K=V".
  bool Start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
  // Waits until 127.0.0.1:port accepts connections or the process ends.
  bool WaitListening(int port, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
  // Waits for the process to end; its exit status, or -1 on time-out, 128+N after signal N.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool Running();
  void Signal(int sig) const;
  pid_t pid() const { return pid_; }

  std::string Stdout() const;
  std::string Stderr() const;
  // The text of the day's log file (logs/logYYYYMMDD.log), "" when missing.
  std::string Log() const;
  std::string LogPath() const;
  // Waits until the log (or standard output in debug mode) contains `text`.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  const std::string& workdir() const { return workdir_; }
  std::string DbPath() const { return workdir_ + "/quellin.db"; }

 private:
  std::string workdir_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool provide_icon_ = true;
};

// A running service on a free port in a fresh folder, stopped at the end.
class ServiceFixture {
 public:
  // `tweak` may change the configuration before start.
  explicit ServiceFixture(const std::function<void(nlohmann::ordered_json&)>& tweak = nullptr,
                          const std::vector<std::string>& env = {});
  ~ServiceFixture();

  TempDir dir;
  int port;
  nlohmann::ordered_json config;
  ServiceProcess proc;
  bool started = false;
};

// Runs `sql` on the SQLite file and returns every row as texts (NULL -> "<null>").
std::vector<std::vector<std::string>> SqlRows(const std::string& db_path, const std::string& sql);
// The single value of a one-row, one-column query ("" when none).
std::string SqlValue(const std::string& db_path, const std::string& sql);

}  // namespace support
