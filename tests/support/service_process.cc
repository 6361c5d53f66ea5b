/*
 * Runs the service binary as a child process for end-to-end tests and observes it from outside,
 * through its port, exit status, output files, log and database. ServiceFixture does the usual
 * sequence: write the configuration, start, wait for the port, and stop at the end. ServiceProcess
 * keeps the child's pid and its exit status, where -1 means no end has been seen yet. A child can
 * be reaped only once, so whichever of Running() and WaitListening() sees the end stores the
 * status for later calls.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "support/loopback.h"

namespace support {

using namespace std::chrono_literals;

nlohmann::ordered_json TestConfig(const std::string& workdir, int port) {
  nlohmann::ordered_json c;
  c["ImagePath"] = workdir + "/" + ImagesFolderName();
  c["Port"] = std::to_string(port);
  c["BrowserPort"] = port;
  c["TenantID"] = 1;
  c["ShopCode"] = "S1";
  c["Url"] = {{"QuellinUrl", "http://127.0.0.1:1/saas-quellin-service"},
              {"DevopsUrl", "http://127.0.0.1:1/saas-devops-service"}};
  return c;
}

std::string ImagesFolderName() {
  const char* text = std::getenv("QUELLIN_TEST_PATH_TEXT");
  return text && *text ? std::string("图片") : std::string("images");
}

bool TestsWindowsBinary() {
  const char* exe = getenv("QUELLIN_WINDOWS_EXE");
  return exe && *exe;
}

std::string ServicePath(const std::string& path) {
  if (!TestsWindowsBinary()) return path;
  // For example, /tmp/a becomes Z:\tmp\a.
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::string ServiceProgramName() {
  return TestsWindowsBinary() ? ServicePath(getenv("QUELLIN_WINDOWS_EXE")) : QUELLIN_BINARY;
}

ServiceProcess::~ServiceProcess() {
  // Running() comes first because it reaps a child that has already ended; the pid of a reaped
  // child may belong to another process. The Wait() after the kill collects the child so that no
  // zombie stays behind.
  if (pid_ > 0 && Running()) {
    kill(pid_, SIGKILL);
    Wait(5s);
  }
}

void ServiceProcess::WriteConfig(const nlohmann::ordered_json& config) const { WriteConfigText(config.dump(2)); }

void ServiceProcess::WriteConfigText(const std::string& text) const { WriteFile(workdir_ + "/quellin.json", text); }

void ServiceProcess::CopyIcon() const {
  // Without overwrite_existing, a second copy into the same folder would throw.
  std::filesystem::copy_file(std::string(QUELLIN_SOURCE_DIR) + "/assets/quellin.ico", workdir_ + "/quellin.ico",
                             std::filesystem::copy_options::overwrite_existing);
}

// True means only that the fork worked. A failed chdir or execv shows up later as exit status 127,
// through Wait() or as a false WaitListening().
bool ServiceProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  if (provide_icon_ && TestsWindowsBinary() && !std::filesystem::exists(workdir_ + "/quellin.ico")) CopyIcon();
  std::string out = workdir_ + "/stdout.txt";
  std::string err = workdir_ + "/stderr.txt";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(workdir_.c_str()) != 0) _exit(127);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // putenv() keeps the pointer rather than a copy, which is fine here because `env` lives until
    // execv. These entries are set before the lookup below, so `env` can also name
    // QUELLIN_TEST_BINARY.
    for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
    // QUELLIN_TEST_BINARY runs the same tests against another build of the
    // service (for example a wrapper that starts the Windows executable).
    const char* override_binary = getenv("QUELLIN_TEST_BINARY");
    const char* binary = override_binary && *override_binary ? override_binary : QUELLIN_BINARY;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary, argv.data());
    _exit(127);
  }
  pid_ = pid;
  // Clears the status of an earlier run, which would otherwise make Running() and Wait() report
  // the new child as ended.
  status_ = -1;
  return true;
}

bool ServiceProcess::Running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  // An exit code is stored as it is and a signal as 128 plus its number, so SIGKILL gives 137.
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return false;
}

// Success means that something accepts on the port, not that it is this child, so the port has to
// be free before Start().
bool ServiceProcess::WaitListening(int port, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ConnectLoopback(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (pid_ > 0) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        // This waitpid has used up the child's exit status, so it is saved even from a const
        // method; Running() and Wait() could not get it again.
        const_cast<ServiceProcess*>(this)->status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A time-out leaves the child running and can be followed by another Wait(). Once the end is
// known, the stored status is returned at once.
int ServiceProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  if (status_ != -1) return status_;
  // Under Wine every start first sets up a fresh prefix, which a loaded
  // machine makes several times slower.
  if (TestsWindowsBinary()) timeout *= 4;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Running()) return status_;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

void ServiceProcess::Signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

std::string ServiceProcess::Stdout() const { return ReadFile(workdir_ + "/stdout.txt"); }
std::string ServiceProcess::Stderr() const { return ReadFile(workdir_ + "/stderr.txt"); }

std::string ServiceProcess::LogPath() const {
  // The name uses the local date and is worked out afresh on each call, so a WaitForLog() that
  // passes midnight goes on with the new day's file.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return workdir_ + "/logs/log" + buf + ".log";
}

std::string ServiceProcess::Log() const { return ReadFile(LogPath()); }

bool ServiceProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The text is looked for before the clock is checked, so even a zero timeout gets one look.
  do {
    if (Log().find(text) != std::string::npos || Stdout().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Members are built in the order they are declared: the folder and port exist before the
// configuration and process that use them. A tweak that changes the port in `config` does not
// change `port`, which is the one waited on.
ServiceFixture::ServiceFixture(const std::function<void(nlohmann::ordered_json&)>& tweak,
                               const std::vector<std::string>& env)
    : port(FreePort()), config(TestConfig(dir.path(), port)), proc(dir.path()) {
  std::filesystem::create_directories(dir / ImagesFolderName());
  if (tweak) tweak(config);
  proc.WriteConfig(config);
  proc.CopyIcon();
  started = proc.Start({}, env) && proc.WaitListening(port);
}

ServiceFixture::~ServiceFixture() {
  if (proc.Running()) {
    proc.Signal(SIGTERM);
    // After SIGKILL nothing waits here; the destructor of `proc` reaps the child, and it runs
    // before that of `dir` because `proc` is declared later.
    if (proc.Wait(5s) == -1) proc.Signal(SIGKILL);
  }
}

std::vector<std::vector<std::string>> SqlRows(const std::string& db_path, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error and gives no rows, rather than a new
  // empty database. A failed open can still leave a handle, hence the close.
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  // Waits up to 10 seconds for a lock, since the service may be writing to the same database.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        // The byte count is asked for after the text conversion, so it fits the converted text and
        // keeps embedded zero bytes.
        row.push_back(t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st, i)) : "<null>");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// A failed open or query also gives "", so the result alone does not tell an error from an empty
// value; a NULL comes back as "<null>".
std::string SqlValue(const std::string& db_path, const std::string& sql) {
  auto rows = SqlRows(db_path, sql);
  if (rows.empty() || rows[0].empty()) return "";
  return rows[0][0];
}

}  // namespace support
