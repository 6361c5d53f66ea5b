#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace platform {

// The longest answer body the cloud client keeps. The cloud answers with
// small JSON documents; a longer body fails the exchange, so that no answer
// can take the process's memory.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

// The bound on the whole of one client exchange (cloud call or error report).
inline constexpr long kClientTimeoutSeconds = 15;

// The failure text of an answer body longer than `max_bytes`.
inline std::string AnswerTooLargeText(std::size_t max_bytes = kMaxAnswerBytes) {
  return "answer body longer than " + std::to_string(max_bytes) + " bytes";
}

// One HTTP exchange as the process's clients need it. The transport makes a
// connection for this exchange alone, goes straight to the host (no proxy),
// speaks HTTP/1.1, verifies server certificates and follows at most 10
// redirects.
struct TransportRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  // Sent with these names and values exactly, in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // none: no body and no length
  // The bound on the whole exchange; 0: none (then stall_seconds should be set).
  long timeout_seconds = kClientTimeoutSeconds;
  // Above 0: the exchange fails after this long without a byte arriving.
  long stall_seconds = 0;
  // The URL and every redirect must use https (otherwise http or https).
  bool https_only = false;
  // A longer answer body fails the exchange with AnswerTooLargeText(max_answer_bytes).
  std::size_t max_answer_bytes = kMaxAnswerBytes;
  // Asked with the final status before the body is read; false leaves the
  // body unread (the answer then carries an empty body).
  std::function<bool(int status)> wants_body;
};

struct TransportResponse {
  int status = 0;
  std::string body;
};

// The HTTP library behind every client of the process (cloud calls, error
// reports, the update download); one implementation per platform.
// Implementations keep no state between calls and are safe to use from many
// threads at once.
class Transport {
 public:
  virtual ~Transport() = default;
  // The final answer after redirects, or the library's failure (connection,
  // name lookup, certificate, time-out, a body cut short, a malformed URL).
  virtual base::Result<TransportResponse> RoundTrip(const TransportRequest& req) = 0;
};

// The platform's transport; lives for the whole process.
Transport& DefaultTransport();

// Prepares the HTTP library once for the process. Call at start-up before any
// thread makes a cloud call; calling it again does nothing.
void InitTransport();

}  // namespace platform
