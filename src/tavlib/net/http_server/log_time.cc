#include "tavlib/net/http_server/log_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tavlib/common/utils/datetime.h"

namespace tavlib::net::http_server {

namespace {

std::string FormatTimestamp() {
  using namespace std::chrono;
  tavlib::common::utils::Time now = tavlib::common::utils::Now();
  auto local = floor<seconds>(now.utc) + seconds(now.offset_seconds);
  auto day = floor<days>(local);
  year_month_day ymd(day);
  long secs = static_cast<long>((local - day).count());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02u/%02u - %02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secs / 3600, secs / 60 % 60,
                secs % 60);
  return buf;
}

}  // namespace

std::string LogTimestamp() {
  // Each request's line asks for the time; the local time behind it (and the
  // time zone lock it takes) is worked out once a second per thread. The
  // per-thread copy has no destructor: one would be registered on a thread's
  // first request, and the C library ends the process when that registration
  // finds no memory.
  thread_local std::chrono::sys_seconds last{};
  thread_local char text[32];
  thread_local std::size_t length = 0;
  auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (length == 0 || second != last) {
    const std::string formatted = FormatTimestamp();
    length = std::min(formatted.size(), sizeof text);
    std::memcpy(text, formatted.data(), length);
    last = second;
  }
  return std::string(text, length);
}

std::string FormatLatency(std::chrono::nanoseconds d) {
  double ns = static_cast<double>(d.count());
  char buf[32];
  if (ns < 1e3) {
    std::snprintf(buf, sizeof buf, "%.0fns", ns);
  } else if (ns < 1e6) {
    std::snprintf(buf, sizeof buf, "%.3fus", ns / 1e3);
  } else if (ns < 1e9) {
    std::snprintf(buf, sizeof buf, "%.3fms", ns / 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.3fs", ns / 1e9);
  }
  return buf;
}

}  // namespace tavlib::net::http_server
