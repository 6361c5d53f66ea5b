// A small HTTP/1.1 load generator over loopback: N kept-alive connections,
// each on its own thread, sending one request after another for a time or a
// count, then the rate and the latency percentiles.
//
//   quellin_load --port P --conns N (--seconds S | --requests R) --method M
//                --path /x [--paths-file F] [--body-file F] [--header "K: V"]...
//
// Prints: rps=<n> p50_ms=<n> p99_ms=<n> ok=<n> failed=<n> bytes=<n>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What to send and for how long. A positive requests count takes precedence over seconds as the
// stop condition.
struct Options {
  int port = 0;
  int conns = 1;
  double seconds = 0;
  long requests = 0;
  std::string method = "GET";
  std::vector<std::string> paths;
  std::string body;
  std::vector<std::string> headers;
};

// Returns a connected loopback socket owned by the caller, or -1.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a connection closed by the
// server into a failed call instead of a SIGPIPE that would kill the process.
bool SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads one response; returns its status (0 on failure) and whether the
// connection stays usable.
struct Reader {
  int fd;
  // Bytes received but not yet consumed. Whatever follows one response stays here for the next
  // Read on the same connection.
  std::string buf;

  // False for an orderly close and for an error alike; Read tells them apart only by whether it
  // was waiting for the close.
  bool Fill() {
    char tmp[65536];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
    return true;
  }

  // Consumes one response, framed by length, by chunks or by the closing of the connection.
  // `*bytes` grows by body bytes only, without headers or chunk framing.
  int Read(bool* keep, size_t* bytes) {
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return 0;
    // Lowercased so that the header searches below match whatever case the server uses.
    std::string head = Lower(buf.substr(0, end));
    buf.erase(0, end + 4);
    // Skips the nine characters of "http/1.1 " to reach the status digits.
    int status = std::atoi(head.c_str() + 9);
    *keep = head.find("\r\nconnection: close") == std::string::npos;
    // The leading line break ties the match to the start of a header line; the whole pattern is 17
    // characters, hence the offset below.
    size_t cl = head.find("\r\ncontent-length:");
    if (cl != std::string::npos) {
      size_t len = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
      while (buf.size() < len)
        if (!Fill()) return 0;
      buf.erase(0, len);
      *bytes += len;
    } else if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        size_t eol;
        while ((eol = buf.find("\r\n")) == std::string::npos)
          if (!Fill()) return 0;
        size_t len = std::strtoul(buf.c_str(), nullptr, 16);
        // Waits for the size line, the data and the line break after it. For "1a", eol is 2 and
        // len 26, so 2 + 2 + 26 + 2 = 32 bytes are consumed.
        while (buf.size() < eol + 2 + len + 2)
          if (!Fill()) return 0;
        buf.erase(0, eol + 2 + len + 2);
        *bytes += len;
        if (len == 0) break;
      }
    } else {
      // With neither header the body ends where the connection does, so the socket cannot be used
      // again.
      while (Fill()) {
      }
      *bytes += buf.size();
      buf.clear();
      *keep = false;
    }
    return status;
  }
};

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--port") o.port = std::atoi(v);
    else if (k == "--conns") o.conns = std::atoi(v);
    else if (k == "--seconds") o.seconds = std::atof(v);
    else if (k == "--requests") o.requests = std::atol(v);
    else if (k == "--method") o.method = v;
    else if (k == "--path") o.paths.push_back(v);
    else if (k == "--paths-file") {
      // One path per line; empty lines are skipped.
      std::istringstream lines(ReadWhole(v));
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) o.paths.push_back(line);
    } else if (k == "--body-file") o.body = ReadWhole(v);
    else if (k == "--header") o.headers.push_back(v);
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (o.port == 0 || o.paths.empty() || (o.seconds <= 0 && o.requests <= 0)) {
    std::fprintf(stderr, "usage: quellin_load --port P --conns N (--seconds S|--requests R) --path /x ...\n");
    return 2;
  }

  // Requests are built in full before the clock starts, and the threads then only read them.
  std::vector<std::string> requests;
  for (const auto& p : o.paths) {
    std::string r = o.method + " " + p + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& h : o.headers) r += h + "\r\n";
    if (!o.body.empty() || o.method == "POST")
      r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(o.body.size()) + "\r\n";
    r += "\r\n" + o.body;
    requests.push_back(std::move(r));
  }

  // Shared ticket counter for --requests. With 100 requests, tickets 0 to 99 pass and the first
  // thread to draw 100 stops; a failed connect uses up a ticket too.
  std::atomic<long> issued{0};
  std::atomic<long> ok{0}, failed{0};
  std::atomic<size_t> bytes{0};
  std::mutex mu;
  std::vector<double> latencies;
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  std::vector<std::thread> threads;
  for (int c = 0; c < o.conns; ++c) {
    threads.emplace_back([&, c] {
      std::vector<double> mine;
      size_t my_bytes = 0;
      int fd = -1;
      Reader reader{-1, {}};
      for (long n = 0;; ++n) {
        if (o.requests > 0 ? issued++ >= o.requests : Clock::now() >= until) break;
        if (fd < 0) {
          fd = Connect(o.port);
          // A fresh Reader drops bytes left over from the previous connection.
          reader = Reader{fd, {}};
          if (fd < 0) {
            ++failed;
            // Keeps a thread from spinning while the server refuses connections. Such a failure is
            // counted but leaves no latency sample.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
          }
        }
        // Spreads the paths over the connections: with 4 connections and 10 paths, connection 1
        // sends 1, 5, 9, then 13 % 10 = 3.
        const std::string& req = requests[(static_cast<size_t>(c) + static_cast<size_t>(n) * o.conns) % requests.size()];
        auto t0 = Clock::now();
        bool keep = false;
        // A failed send gives status 0 and leaves keep false, so the next round reconnects.
        int status = SendAll(fd, req) ? reader.Read(&keep, &my_bytes) : 0;
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        (status >= 200 && status < 300 ? ok : failed)++;
        if (!keep || status == 0) {
          ::close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) ::close(fd);
      bytes += my_bytes;
      // Each thread merges its samples once at its end, so the lock costs nothing during the
      // measured requests.
      std::lock_guard<std::mutex> lock(mu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  // Picks the sample at rank p: 100 samples and p = 0.5 give index 50. The min keeps p = 1 inside
  // the vector.
  auto pct = [&](double p) {
    if (latencies.empty()) return 0.0;
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
  };
  // The rate counts 2xx answers only, while the percentiles include failed requests that got as
  // far as a connection.
  std::printf("rps=%.1f p50_ms=%.2f p99_ms=%.2f ok=%ld failed=%ld bytes=%zu\n", ok.load() / elapsed, pct(0.50),
              pct(0.99), ok.load(), failed.load(), bytes.load());
  return failed.load() == 0 ? 0 : 1;
}
