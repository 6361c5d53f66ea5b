#include "tavlib/net/http_server/request_logger.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/descriptor_write.h"
#include "tavlib/net/http_server/log_time.h"

namespace tavlib::net::http_server {

namespace {

// The target as the client sent it (its path and query, undecoded), with
// every byte that could end the quoted field or the line, or is not plain
// ASCII, written as \xHH: no request can start a line or a field of its own.
std::string LoggedTarget(const Context& c) {
  std::string_view target = c.Req().target;
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    std::size_t path_start = target.find('/', target.find("//") + 2);
    target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
  }
  std::string raw;
  if (target.empty()) {
    // A request made inside the process carries no target.
    raw = c.Path();
    if (!c.RawQuery().empty()) raw += "?" + c.RawQuery();
    target = raw;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (unsigned char ch : target) {
    if (ch > 0x20 && ch < 0x7f && ch != '"' && ch != '\\') {
      out.push_back(static_cast<char>(ch));
    } else {
      out += "\\x";
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 15]);
    }
  }
  return out;
}

}  // namespace

Middleware RequestLogger() {
  return [](Context& c, const std::function<void()>& next) {
    auto start = std::chrono::steady_clock::now();
    next();
    auto latency = std::chrono::steady_clock::now() - start;
    std::string path = LoggedTarget(c);
    char head[160];
    std::snprintf(head, sizeof head, "%s | %3d | %13s | %15s | %-7s ", LogTimestamp().c_str(), c.StatusCode(),
                  FormatLatency(latency).c_str(), c.ClientIP().c_str(), c.Method().c_str());
    std::string line = std::string(head) + "\"" + path + "\"\n";
    platform::WriteStdoutLine(line);
  };
}

}  // namespace tavlib::net::http_server
