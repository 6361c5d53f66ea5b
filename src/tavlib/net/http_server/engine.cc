/*
 * Finds the handler for a request and runs it inside the middleware. Serve takes the handler from
 * Resolve, which tries exact routes, then static prefixes, then a redirect for a differing
 * trailing slash; Refuse builds its own handler. Both end in RunChain, so refused and unknown
 * requests pass through the same middleware as the rest. Registration must be finished before
 * serving starts, because static handlers keep pointers into statics_.
 */
#include "tavlib/net/http_server/engine.h"

#include <utility>

#include "tavlib/net/http_server/file_server.h"
#include "tavlib/net/http_server/limits.h"
#include "tavlib/net/http_server/refusal.h"
#include "tavlib/net/http_server/url_codec.h"

namespace tavlib::net::http_server {

namespace {

bool IsGetOrHead(const std::string& method) { return method == "GET" || method == "HEAD"; }

// Sends the client to `path` (keeping the query), the way a route that only
// differs by its trailing "/" is answered.
Handler RedirectTo(std::string path) {
  return [path = std::move(path)](Context& c) {
    // The path is held decoded, so it is escaped again before it goes into a header; the raw query
    // is still encoded and is added as it came.
    std::string location = EscapeHrefPath(path);
    if (!c.RawQuery().empty()) location += "?" + c.RawQuery();
    if (location.size() > kMaxFieldBytes) {
      if (IsApiPath(c.Path())) {
        c.SetHeader("Content-Type", kJSONContentType);
        c.Write(414, "", RefusalEnvelope(414));
      } else {
        c.SetHeader("Content-Type", "text/plain; charset=utf-8");
        c.Write(414, "", kURITooLongText);
      }
      return;
    }
    // 307 makes the client repeat the same method and body, so a redirected POST stays a POST.
    int code = c.Method() == "GET" ? 301 : 307;
    // Read before the type is set below; otherwise that header would look like an earlier one and
    // the GET body would be left out.
    bool had_type = c.HasResponseHeader("Content-Type");
    c.SetHeader("Location", location);
    if (!had_type && IsGetOrHead(c.Method())) c.SetHeader("Content-Type", "text/html; charset=utf-8");
    c.Status(code);
    if (!had_type && c.Method() == "GET") {
      c.Write(code, "", "<a href=\"" + HtmlEscape(location) + "\">Moved Permanently</a>.\n\n");
    }
  };
}

// Walks the middleware, then the handler; Abort() stops the walk.
class Chain {
 public:
  // next_ captures this, so a Chain must stay where it was built; a copy would advance the
  // original.
  Chain(const std::vector<Middleware>& middleware, const Handler& handler, Context& c)
      : middleware_(middleware), handler_(handler), c_(c), next_([this] { Next(); }) {}

  void Next() {
    // Index middleware_.size() stands for the handler, hence "<=". With two middlewares, 0 and 1
    // run them, 2 runs the handler and 3 ends the loop. Nested calls share index_: when a
    // middleware calls next(), the rest runs inside that call and the outer loop then finds
    // nothing left. A second next() from the same middleware therefore does not run the handler
    // again.
    while (index_ <= middleware_.size() && !c_.Aborted()) {
      size_t i = index_++;
      if (i < middleware_.size()) {
        middleware_[i](c_, next_);
      } else if (handler_) {
        handler_(c_);
      }
    }
  }

 private:
  const std::vector<Middleware>& middleware_;
  const Handler& handler_;
  Context& c_;
  std::function<void()> next_;
  size_t index_ = 0;
};

}  // namespace

void Engine::Use(Middleware mw) { middleware_.push_back(std::move(mw)); }

void Engine::Handle(std::string method, std::string path, Handler h) {
  routes_.push_back({std::move(method), std::move(path), std::move(h)});
}

void Engine::Static(std::string prefix, std::string root, StaticOptions options) {
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  std::shared_ptr<const platform::ServedFolder> fallback;
  // Built before options is moved into the route below.
  if (!options.fallback_root.empty()) fallback = std::make_shared<const platform::ServedFolder>(options.fallback_root);
  statics_.push_back(
      {std::move(prefix), std::make_shared<const platform::ServedFolder>(std::move(root)), std::move(fallback), std::move(options)});
}

std::vector<Engine::RouteInfo> Engine::Routes() const {
  std::vector<RouteInfo> out;
  for (const Route& r : routes_) out.push_back({r.method, r.path, false});
  for (const StaticRoute& s : statics_) {
    out.push_back({"GET", s.prefix, true});
    out.push_back({"HEAD", s.prefix, true});
  }
  return out;
}

bool Engine::HasRoute(const std::string& method, const std::string& path) const {
  for (const Route& r : routes_) {
    if (r.method == method && r.path == path) return true;
  }
  return false;
}

Handler Engine::Resolve(const Context& c) const {
  const std::string& method = c.Method();
  const std::string& path = c.Path();
  // Exact routes go before static ones, and of two with the same method and path the one
  // registered first wins.
  for (const Route& r : routes_) {
    if (r.method == method && r.path == path) return r.handler;
  }
  if (IsGetOrHead(method)) {
    for (const StaticRoute& s : statics_) {
      // The "/" after the prefix keeps "/files" from taking "/filesystem". Prefixes are tried in
      // registration order, not by length: "/a" registered before "/a/b" also takes "/a/b/x".
      if (path.size() > s.prefix.size() && path.compare(0, s.prefix.size(), s.prefix) == 0 &&
          path[s.prefix.size()] == '/') {
        const StaticRoute* route = &s;  // the engine outlives every request
        return [route](Context& ctx) {
          // The relative path keeps its leading slash: "/files/a.txt" under "/files" becomes
          // "/a.txt".
          const std::string_view rel = std::string_view(ctx.Path()).substr(route->prefix.size());
          const platform::ServedFolder* folder = route->folder.get();
          // When prepare fails and there is no fallback folder, the route's own folder still
          // answers.
          if (route->options.prepare && !route->options.prepare(rel) && route->fallback) folder = route->fallback.get();
          ServeFiles(ctx, *folder, rel, route->options.list_folders, route->options.file_cache_control);
        };
      }
      if (path == s.prefix) return RedirectTo(s.prefix + "/");
    }
  }
  // The size test keeps "/" from being shortened to an empty path. The redirect needs a route for
  // the same method: a POST to "/x/" stays unknown when only GET "/x" exists.
  if (path.size() > 1 && path.back() == '/') {
    std::string shorter = path.substr(0, path.size() - 1);
    if (HasRoute(method, shorter)) return RedirectTo(shorter);
  } else if (HasRoute(method, path + "/")) {
    return RedirectTo(path + "/");
  }
  return {};
}

bool Engine::ServesFile(const std::string& method, const std::string& path) const {
  // Follows the order in Resolve, where an exact route hides a static one; the two must change
  // together.
  if (!IsGetOrHead(method) || HasRoute(method, path)) return false;
  for (const StaticRoute& s : statics_) {
    if (path.size() > s.prefix.size() && path.compare(0, s.prefix.size(), s.prefix) == 0 &&
        path[s.prefix.size()] == '/') {
      // The first matching prefix decides, as in Resolve, and a route with prepare is reported as
      // false because that call may block.
      return !s.options.prepare;
    }
  }
  return false;
}

void Engine::Serve(Context& c) const {
  Handler handler;
  try {
    handler = Resolve(c);
  } catch (...) {
    // No middleware has run at this point, so this answer carries none of its headers.
    c.Status(500);
    return;
  }
  RunChain(c, handler, static_cast<bool>(handler));
}

void Engine::Refuse(Context& c, int status, std::string_view text) const {
  Handler refusal = [status, text = std::string(text)](Context& ctx) {
    // Replaces whatever the middleware answered (the OPTIONS answer).
    ctx.Res().body.clear();
    if (IsApiPath(ctx.Path()) && !RefusalText(status).empty()) {
      ctx.SetHeader("Content-Type", kJSONContentType);
      ctx.Write(status, "", RefusalEnvelope(status));
      return;
    }
    // Set through SetHeader because Write would keep a content type that the middleware had
    // already chosen.
    ctx.SetHeader("Content-Type", "text/plain; charset=utf-8");
    ctx.Write(status, "", text);
  };
  RunChain(c, refusal, true);
}

void Engine::RunChain(Context& c, const Handler& handler, bool found) const {
  try {
    // Set ahead of the chain so that middleware sees 404 while it runs and may replace it; the
    // default text below is added only if the status is still 404 and nothing was written.
    if (!found) c.Status(404);
    Chain chain(middleware_, handler, c);
    chain.Next();
    if (!found && !c.Written() && c.StatusCode() == 404) {
      c.SetHeader("Content-Type", "text/plain");
      c.Write(404, "", "404 page not found");
    }
  } catch (...) {
    // Last guard for faults outside the recovery middleware: the answer is a
    // bare 500 unless something is already fixed.
    if (!c.Written()) {
      c.Res().body.clear();
      // A file left in place would be sent instead of the emptied body. Headers set so far are
      // kept.
      c.Res().file.reset();
      c.Status(500);
    }
  }
}

}  // namespace tavlib::net::http_server
