#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "tavlib/common/utils/status.h"
#include "tavlib/net/http_server/engine.h"
#include "tavlib/net/http_server/limits.h"

namespace tavlib::net::http_server {

struct ServerSettings {
  // ":port" (all interfaces, IPv4 and IPv6), ":" for a system-chosen port,
  // "host:port" for one address.
  std::string addr;
  std::chrono::seconds read_timeout{15};   // whole request, from accept or the previous response
  std::chrono::seconds write_timeout{15};  // whole response, from the end of the request headers
  std::size_t max_body_bytes = kMaxBodyBytes;  // larger bodies answer 413 before they are read
  std::size_t body_bytes_in_flight = kBodyBytesInFlight;  // across all connections
  std::size_t max_handler_threads = kMaxHandlerThreads;
  std::size_t max_queued_handlers = kMaxQueuedHandlers;  // beyond them a request answers 503
};

// An HTTP/1.1 server over an engine: I/O on a few threads, each connection on
// a strand of its own, handlers on a bounded worker pool so that a blocking
// handler does not stall other connections; request bodies share one memory
// budget. The engine must outlive it.
class Server {
 public:
  // Binds and listens; the failure text reads like "listen tcp :8080: bind: address already in use".
  static tavlib::common::utils::Result<std::unique_ptr<Server>> Listen(const Engine& engine,
                                                                       const ServerSettings& settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port actually bound (useful with ":").
  int Port() const;
  // Serves on background threads until Stop or destruction.
  void Start();
  // Serves on the calling thread as well; returns after Stop.
  void Run();
  // Stops serving; connections in progress are cut off.
  void Stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Serves `engine` over HTTP/1.1 until the process ends. Blocks; returns only
// on a failure to listen or to serve.
tavlib::common::utils::Status ListenAndServe(const Engine& engine, const ServerSettings& settings);

}  // namespace tavlib::net::http_server
