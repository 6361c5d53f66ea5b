/*
 * Runs the rest of the handler chain and turns an exception into an answer and a report on stderr.
 * The chain is aborted in each case, and an answer is set only if none was written yet: 503 with a
 * body for lack of memory, otherwise a bare 500.
 */
#include "tavlib/net/http_server/recovery.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "platform/call_stack.h"
#include "tavlib/net/http_server/log_time.h"
#include "tavlib/net/http_server/refusal.h"

namespace tavlib::net::http_server {

namespace {

void Report(const Context& c, const std::string& fault) {
  const Request& req = c.Req();
  std::string text = LogTimestamp() + " [Recovery] panic recovered:\n";
  text += req.method + " " + (req.target.empty() ? req.path : req.target) + " HTTP/1.1\r\n";
  for (const auto& [name, value] : req.headers) {
    CaseInsensitiveLess less;
    // Names are equal when neither sorts before the other, so the value is masked in whatever case
    // the name was sent.
    bool secret = !less(name, "Authorization") && !less("Authorization", name);
    text += name + ": " + (secret ? std::string("*") : value) + "\r\n";
  }
  text += "\r\n" + fault + "\n" + platform::CallStack() + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Middleware Recovery() {
  return [](Context& c, const std::function<void()>& next) {
    // std::bad_alloc derives from std::exception, so its handler has to come first.
    try {
      next();
    } catch (const std::bad_alloc& e) {
      // Out of memory: this request fails as the server refuses one it has
      // no room for; the process and the other requests go on.
      c.Abort();
      if (!c.Written()) {
        c.Res().body.clear();
        c.Res().file.reset();
        if (IsApiPath(c.Path())) {
          c.SetHeader("Content-Type", kJSONContentType);
          c.Write(503, "", RefusalEnvelope(503));
        } else {
          c.SetHeader("Content-Type", "text/plain; charset=utf-8");
          c.Write(503, "", "503 Service Unavailable");
        }
      }
      // Building the report allocates memory, so the answer is put in place before it.
      Report(c, e.what());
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

}  // namespace tavlib::net::http_server
