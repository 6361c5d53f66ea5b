#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "tavlib/common/utils/status.h"
#include "tavlib/net/engine/engine.h"

namespace tavlib::net::engine {

struct ServerSettings {
  std::string addr;  // ":port" (all interfaces, IPv4 and IPv6), ":" for a system-chosen port
  std::chrono::seconds read_timeout{15};   // whole request, from accept or the previous request
  std::chrono::seconds write_timeout{15};  // whole response, from the end of the request headers
  std::size_t max_body_bytes = 64u << 20;  // larger bodies answer 413 before they are read
};

// Serves `engine` over HTTP/1.1 until the process ends. Blocks; returns only
// on a failure to listen or to serve.
tavlib::common::utils::Status ListenAndServe(const Engine& engine, const ServerSettings& settings);

}  // namespace tavlib::net::engine
