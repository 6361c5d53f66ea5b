#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace support {

// A headless Chromium with a fresh profile, driven through its DevTools
// protocol over a pipe (no debugging port is opened). One page is attached.
class Browser {
 public:
  using Json = nlohmann::json;

  // The browser program, or "" when none is installed.
  static std::string FindChromium();

  // Starts the browser and opens a blank page; ok() tells whether that worked.
  Browser();
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool ok() const { return ok_; }
  // What went wrong last (a protocol error, a time-out, the browser's end).
  const std::string& error() const { return error_; }

  // One protocol command to the page (or, with to_browser, to the browser
  // itself); its "result", or null after a failure (see error()).
  Json Command(const std::string& method, const Json& params = Json::object(), bool to_browser = false);

  // Loads `url` and waits for the document to finish loading.
  bool Navigate(const std::string& url);
  // The value of a JavaScript expression (promises awaited); null after a
  // failure or an exception (see error()).
  Json Evaluate(const std::string& expression);
  // Polls `expression` until it is true; false after `timeout`.
  bool WaitFor(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The first event `method` that arrived or arrives within `timeout` and for
  // which `accept` holds, taken off the queue; null on time-out.
  Json WaitForEvent(const std::string& method, const std::function<bool(const Json&)>& accept,
                    std::chrono::milliseconds timeout);
  // Writes a PNG of the whole page.
  bool Screenshot(const std::string& png_path);
  // Downloads go to `folder`, under the names the page gives them.
  bool AllowDownloads(const std::string& folder);

  // The browser's own output (for failure messages).
  std::string Log() const;

 private:
  bool Send(const Json& message);
  // Reads one message; false on time-out or when the browser has ended.
  bool Receive(Json* message, std::chrono::steady_clock::time_point deadline);

  TempDir profile_;
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string pending_;  // bytes read after the last complete message
  std::deque<Json> events_;
  std::string session_;
  int next_id_ = 1;
  bool ok_ = false;
  std::string error_;
};

}  // namespace support
