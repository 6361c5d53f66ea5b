/*
 * Middleware that runs the rest of the chain inside a try block and, when something is thrown,
 * writes the request and call stack to stderr, calls Abort and sets status 500 unless Written
 * reports that an answer is out.
 */
#include "tavlib/net/engine/recovery.h"

#include <cstdio>
#include <exception>
#include <string>

#include "tavlib/net/engine/call_stack.h"
#include "tavlib/net/engine/log_time.h"

namespace tavlib::net::engine {

namespace {

void Report(const Context& c, const std::string& fault) {
  const Request& req = c.Req();
  std::string text = LogTimestamp() + " [Recovery] panic recovered:\n";
  text += req.method + " " + (req.target.empty() ? req.path : req.target) + " HTTP/1.1\r\n";
  for (const auto& [name, value] : req.headers) {
    CaseInsensitiveLess less;
    // The names match when neither sorts before the other; the value is then logged as "*".
    bool secret = !less(name, "Authorization") && !less("Authorization", name);
    text += name + ": " + (secret ? std::string("*") : value) + "\r\n";
  }
  text += "\r\n" + fault + "\n" + CallStack() + "\n";
  // One write for the whole report keeps reports from concurrent requests apart.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Middleware Recovery() {
  return [](Context& c, const std::function<void()>& next) {
    try {
      next();
    } catch (const std::exception& e) {
      Report(c, e.what());
      c.Abort();
      if (!c.Written()) c.Status(500);
    } catch (...) {
      Report(c, "unknown fault");
      c.Abort();
      if (!c.Written()) c.Status(500);
    }
  };
}

}  // namespace tavlib::net::engine
