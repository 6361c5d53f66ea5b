#include "tavlib/net/engine/request_logger.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

// write(2) on POSIX systems; the Windows C runtime's descriptors write through stdio instead.
#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#endif

#include "tavlib/net/engine/log_time.h"

namespace tavlib::net::engine {

Middleware RequestLogger() {
  return [](Context& c, const std::function<void()>& next) {
    auto start = std::chrono::steady_clock::now();
    next();
    auto latency = std::chrono::steady_clock::now() - start;
    std::string path = c.Path();
    if (!c.RawQuery().empty()) path += "?" + c.RawQuery();
    char head[160];
    std::snprintf(head, sizeof head, "%s | %3d | %13s | %15s | %-7s ", LogTimestamp().c_str(), c.StatusCode(),
                  FormatLatency(latency).c_str(), c.ClientIP().c_str(), c.Method().c_str());
    std::string line = std::string(head) + "\"" + path + "\"\n";
#if defined(_WIN32)
    // One fwrite per line: stdio's stream lock keeps concurrent lines whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
#else
    // One write(2) per line, straight to the descriptor: a whole line at a
    // time without the stream lock that every request thread would queue on.
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
#endif
  };
}

}  // namespace tavlib::net::engine
