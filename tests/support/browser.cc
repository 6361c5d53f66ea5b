/*
 * Starts Chromium as a child process and drives it with JSON messages over two pipes, each message
 * ended by a zero byte. The constructor forks, attaches to one page and keeps its session id,
 * which Command then adds to messages meant for the page. Everything runs on the caller's thread:
 * the pipe is read inside Receive alone, and events met while Command waits for its reply are
 * queued in events_ for WaitForEvent. A failed command returns null and leaves the reason in
 * error_.
 */
#include "support/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "tavlib/common/utils/base64.h"

namespace support {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kCommandTimeout = 30s;
constexpr auto kPollInterval = 50ms;
// The browser's pipe ends, as its debugging-pipe mode expects them.
constexpr int kBrowserReadFd = 3;
constexpr int kBrowserWriteFd = 4;

// Moves `fd` to a number above the ones the child is about to fill.
int Lift(int fd) {
  // F_DUPFD takes the lowest free number from 10 up. Without the move, an end that already sat on
  // 3 or 4 could be overwritten by the child's first dup2 before it was used.
  int lifted = fcntl(fd, F_DUPFD, 10);
  close(fd);
  return lifted;
}

}  // namespace

std::string Browser::FindChromium() {
  // A non-empty override is returned without the X_OK test, so a bad path shows up only when execv
  // fails in the child.
  if (const char* given = getenv("QUELLIN_CHROMIUM"); given && *given) return given;
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

Browser::Browser() {
  const std::string program = FindChromium();
  if (program.empty()) {
    error_ = "no chromium installed (scripts/install-deps.sh installs it)";
    return;
  }
  int to[2], from[2];
  if (pipe(to) != 0 || pipe(from) != 0) {
    error_ = "pipe failed";
    return;
  }
  const std::string log = profile_ / "browser.log";
  std::vector<std::string> args = {
      program,
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-dev-shm-usage",
      "--mute-audio",
      "--lang=zh-CN",
      "--window-size=1280,900",
      "--remote-debugging-pipe",
      "--user-data-dir=" + (profile_ / "profile"),
  };
  // The sandbox cannot start as root; anyone else keeps it.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");

  pid_t pid = fork();
  if (pid < 0) {
    error_ = "fork failed";
    return;
  }
  if (pid == 0) {
    setpgid(0, 0);  // its helper processes end with it
    int in = Lift(to[0]);
    int out = Lift(from[1]);
    // The child must drop the parent's ends: with its own copy of to[1], the browser would never
    // see end of file on its input.
    close(to[1]);
    close(from[0]);
    dup2(in, kBrowserReadFd);
    dup2(out, kBrowserWriteFd);
    close(in);
    close(out);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(logfd, 1);
    dup2(logfd, 2);
    setenv("LANGUAGE", "zh_CN", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit leaves out the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  pid_ = pid;
  // With from[1] still open here, read would not return 0 after the browser's death, and Receive
  // would sit out its deadline.
  close(to[0]);
  close(from[1]);
  to_browser_ = to[1];
  from_browser_ = from[0];
  fcntl(to_browser_, F_SETFD, FD_CLOEXEC);
  fcntl(from_browser_, F_SETFD, FD_CLOEXEC);

  // No session exists yet, so both target commands go to the browser itself. With flatten, the
  // page's messages share this pipe and are told apart by sessionId.
  Json target = Command("Target.createTarget", {{"url", "about:blank"}}, true);
  if (!target.is_object() || !target.contains("targetId")) return;
  Json attached = Command("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, true);
  if (!attached.is_object() || !attached.contains("sessionId")) return;
  session_ = attached["sessionId"].get<std::string>();
  // ok_ is set at the very last step; an earlier return leaves it false, while the destructor
  // still ends the child.
  ok_ = !Command("Page.enable").is_null() && !Command("Runtime.enable").is_null();
}

Browser::~Browser() {
  if (pid_ > 0) {
    // The reply is not awaited, as the child's exit is the confirmation. After 5 seconds without
    // it, the negative pid kills the whole process group that setpgid made.
    if (to_browser_ >= 0) Send({{"id", next_id_++}, {"method", "Browser.close"}});
    auto deadline = Clock::now() + 5s;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    kill(-pid_, SIGKILL);  // any helper left behind by the browser's own end
  }
  if (to_browser_ >= 0) close(to_browser_);
  if (from_browser_ >= 0) close(from_browser_);
}

bool Browser::Send(const Json& message) {
  // dump() writes a zero character inside a string as an escape, so the zero byte added here can
  // only mean the end of the message.
  std::string text = message.dump();
  text.push_back('\0');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(to_browser_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "the browser's pipe is closed";
      return false;
    }
    // write may take just part of a long message, so the loop goes on from the first unsent byte.
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Browser::Receive(Json* message, Clock::time_point deadline) {
  for (;;) {
    // A buffered message is handed out even after the deadline. One read may bring one and a half
    // messages: the whole one is returned and the half stays in pending_ until its zero byte
    // comes. Text that is not JSON gives a discarded value instead of an exception, which callers
    // filter with is_object.
    size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      *message = Json::parse(pending_.substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      return true;
    }
    // Worked out anew on each turn, so fragments or interrupted calls do not stretch the time-out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{from_browser_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    ssize_t n = read(from_browser_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "the browser has ended";
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

Browser::Json Browser::Command(const std::string& method, const Json& params, bool to_browser) {
  const int id = next_id_++;
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!to_browser && !session_.empty()) message["sessionId"] = session_;
  if (!Send(message)) return nullptr;
  const auto deadline = Clock::now() + kCommandTimeout;
  Json reply;
  while (Receive(&reply, deadline)) {
    if (!reply.is_object()) continue;
    // A reply with another id, such as a late answer to a command that timed out, matches neither
    // test and is dropped.
    if (reply.contains("id") && reply["id"] == id) {
      if (reply.contains("error")) {
        error_ = method + ": " + reply["error"].dump();
        return nullptr;
      }
      // An answer without a result becomes an empty object, because null is kept for failure.
      return reply.value("result", Json::object());
    }
    if (reply.contains("method")) events_.push_back(std::move(reply));
  }
  // Puts the command before the cause, as in "Page.enable: no answer (the browser has ended)".
  if (error_.empty() || error_.rfind(method, 0) != 0) error_ = method + ": no answer (" + error_ + ")";
  return nullptr;
}

bool Browser::Navigate(const std::string& url) {
  Json r = Command("Page.navigate", {{"url", url}});
  if (r.is_null()) return false;
  if (r.contains("errorText") && !r["errorText"].get<std::string>().empty()) {
    error_ = "navigation to " + url + ": " + r["errorText"].get<std::string>();
    return false;
  }
  // The old document may still be complete when the command returns, hence the test of the address
  // too. It must equal the browser's own spelling: a bare host given without its final slash, or a
  // page that redirects elsewhere, waits until the time-out. dump() turns the url into a quoted
  // script string.
  return WaitFor("document.readyState === 'complete' && location.href === " + Json(url).dump());
}

Browser::Json Browser::Evaluate(const std::string& expression) {
  Json r = Command("Runtime.evaluate",
                   {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (r.is_null()) return nullptr;
  if (r.contains("exceptionDetails")) {
    error_ = "exception in " + expression + ": " + r["exceptionDetails"].dump();
    return nullptr;
  }
  // An undefined result carries no value and so reads as null too, without touching error_.
  return r["result"].value("value", Json());
}

bool Browser::WaitFor(const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  do {
    // The double negation makes any truthy value a boolean. An exception gives null and counts as
    // not yet true, so an expression may touch elements that do not exist yet. The test runs at
    // least once, even with a zero timeout.
    Json v = Evaluate("!!(" + expression + ")");
    if (v.is_boolean() && v.get<bool>()) return true;
    std::this_thread::sleep_for(kPollInterval);
  } while (Clock::now() < deadline);
  error_ = "timed out waiting for " + expression;
  return false;
}

Browser::Json Browser::WaitForEvent(const std::string& method, const std::function<bool(const Json&)>& accept,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The queue is searched before the pipe, so an event that came during an earlier Command is
    // found. It is searched again after each new message, so accept can see the same event
    // repeatedly and should have no side effects. Events it refuses stay queued.
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if ((*it)["method"] == method && accept((*it)["params"])) {
        Json found = std::move(*it);
        events_.erase(it);
        return found["params"];
      }
    }
    Json message;
    if (!Receive(&message, deadline)) break;
    if (message.is_object() && message.contains("method")) events_.push_back(std::move(message));
  }
  error_ = "timed out waiting for the event " + method;
  return nullptr;
}

bool Browser::Screenshot(const std::string& png_path) {
  Json r = Command("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}});
  if (r.is_null() || !r.contains("data")) return false;
  WriteFile(png_path, tavlib::common::utils::Base64Decode(r["data"].get<std::string>()));
  return true;
}

bool Browser::AllowDownloads(const std::string& folder) {
  // eventsEnabled makes the browser report download progress as events, which WaitForEvent can
  // then pick up.
  return !Command("Browser.setDownloadBehavior",
                  {{"behavior", "allow"}, {"downloadPath", folder}, {"eventsEnabled", true}}, true)
              .is_null();
}

std::string Browser::Log() const { return ReadFile(profile_ / "browser.log"); }

}  // namespace support
