#include "tavlib/net/engine/request_logger.h"

#include <chrono>
#include <cstdio>
#include <string>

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
    // One fwrite per line: stdio's stream lock keeps concurrent lines whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
}

}  // namespace tavlib::net::engine
