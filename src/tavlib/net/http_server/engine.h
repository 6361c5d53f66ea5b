#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/served_folder.h"
#include "tavlib/net/http_server/context.h"

namespace tavlib::net::http_server {

using Handler = std::function<void(Context&)>;
// Middleware runs around the rest of the chain: call next() to go on. One that
// returns without calling next() and without Abort() lets the chain go on
// after it.
using Middleware = std::function<void(Context&, const std::function<void()>& next)>;

// How a static route answers for folders.
struct StaticOptions {
  // A folder without index.html is answered with a listing of its entries;
  // when false, folders answer 404 like a missing path, and files still serve.
  bool list_folders = true;
  // Sent as Cache-Control with every file answer (not folders, not failures); empty sends none.
  std::string file_cache_control;
  // Given the request's path below the prefix, makes the file ready in the
  // route's folder; false serves the request from `fallback_root` instead. A
  // route with it runs its requests on the handler pool, since it may do real
  // work first.
  std::function<bool(std::string_view rel)> prepare;
  std::string fallback_root;
};

// Routes requests to handlers through a middleware chain. Built once at
// start-up, then only read: Serve is safe to call from many threads.
class Engine {
 public:
  void Use(Middleware mw);
  // Exact path match with letter case; a path differing only by a trailing
  // "/" is redirected (301 for GET, 307 otherwise).
  void Handle(std::string method, std::string path, Handler h);
  // GET and HEAD of prefix + "/" + file path, served from `root`, which is
  // held open from here on (or from the first request that finds it).
  void Static(std::string prefix, std::string root, StaticOptions options = {});

  // Runs the middleware chain and the matching handler. Unknown routes answer
  // 404 "404 page not found" (text/plain), after the middleware has run.
  void Serve(Context& c) const;

  // Answers `status` with the plain `text` through the middleware chain (so
  // the answer carries the CORS headers and is logged) instead of a handler:
  // for requests the server refuses before they reach one (a body too large).
  void Refuse(Context& c, int status, std::string_view text) const;

  // Whether the request goes to a static route: such answers only look up and
  // open a file, so the server runs them on the connection's own thread.
  bool ServesFile(const std::string& method, const std::string& path) const;

  // One registered route, for listings such as the API document check. A
  // static route appears once as GET and once as HEAD, with its prefix as path.
  struct RouteInfo {
    std::string method;
    std::string path;
    bool is_static = false;
  };
  // The API routes in registration order, then the static routes.
  std::vector<RouteInfo> Routes() const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  struct StaticRoute {
    std::string prefix;
    std::shared_ptr<const platform::ServedFolder> folder;
    std::shared_ptr<const platform::ServedFolder> fallback;  // empty without a fallback_root
    StaticOptions options;
  };
  // The handler for the request, or an empty one when no route matches.
  Handler Resolve(const Context& c) const;
  bool HasRoute(const std::string& method, const std::string& path) const;
  // Runs the middleware, then `handler`; faults end in a bare 500.
  void RunChain(Context& c, const Handler& handler, bool found) const;
  std::vector<Middleware> middleware_;
  std::vector<Route> routes_;
  std::vector<StaticRoute> statics_;
};

}  // namespace tavlib::net::http_server
