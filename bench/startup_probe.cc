// Starts the service in a folder, measures the time from the start of the
// process to its first answered HTTP request, then its resident memory after
// it has been idle a while, and stops it.
//
//   quellin_startup_probe --binary B --dir D --port P [--idle-seconds S]
//
// Prints: first_answer_ms=<n> idle_rss_kb=<n>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One attempt at a full request. A refused connection is simply false, which is the normal case
// until the service listens.
bool Answered(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req =
        "GET /api/v1/quellin/getCameraInfo?computerSN=PC HTTP/1.1\r\nHost: 127.0.0.1\r\ntenantId: 1\r\nshopCode: S1\r\n"
        "Connection: close\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[16];
      // Needs more than the 12 bytes of "HTTP/1.1 200" in the first read. The status itself is not
      // looked at, so an error answer counts as answered.
      ok = ::recv(fd, buf, sizeof buf, 0) > 12 && std::string(buf, 5) == "HTTP/";
    }
  }
  ::close(fd);
  return ok;
}

// Reads one number from the process's status file, where "VmRSS:   5120 kB" gives 5120; -1 when
// the file or key is absent.
long StatusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary, dir;
  int port = 0;
  double idle = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--binary") binary = argv[i + 1];
    else if (k == "--dir") dir = argv[i + 1];
    else if (k == "--port") port = std::atoi(argv[i + 1]);
    else if (k == "--idle-seconds") idle = std::atof(argv[i + 1]);
  }
  if (binary.empty() || dir.empty() || port == 0) return 2;
  // Taken before fork, so process creation and exec are part of the measured start.
  const auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The folder changes before exec, so a relative --binary is resolved from --dir.
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::freopen("/dev/null", "w", stdout);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  double first = -1;
  // Gives up after ten seconds, leaving first at -1. The pause between attempts limits how finely
  // the time is measured.
  while (Clock::now() - t0 < std::chrono::seconds(10)) {
    if (Answered(port)) {
      first = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(idle));
  // Must be read before the kill, while the process still has memory to report.
  long rss = StatusKb(pid, "VmRSS");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::printf("first_answer_ms=%.1f idle_rss_kb=%ld\n", first, rss);
  return first >= 0 ? 0 : 1;
}
