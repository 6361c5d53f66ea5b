/*
 * Adds cross-origin headers to answers according to the request's Origin and path. Cors prepares
 * the allowed list once and returns a middleware that applies it to each request. A refused origin
 * is not blocked here: its answer just lacks the allow headers, and the next handler is still
 * called.
 */
#include "tavlib/net/cors/cors.h"

#include <algorithm>
#include <utility>

namespace tavlib::net::cors {

namespace {

bool UnderPrefix(const std::string& path, const std::string& prefix) {
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  // The match must end at a path boundary: "/api" covers "/api" and "/api/x" but not "/apix".
  return path.size() == prefix.size() || path[prefix.size()] == '/' || prefix.back() == '/';
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string NormaliseOrigin(std::string_view origin) {
  std::string out(origin);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (out.rfind("http://", 0) == 0 && EndsWith(out, ":80")) out.resize(out.size() - 3);
  if (out.rfind("https://", 0) == 0 && EndsWith(out, ":443")) out.resize(out.size() - 4);
  return out;
}

tavlib::net::http_server::Middleware Cors(CorsOptions options) {
  for (std::string& o : options.allowed_origins) o = NormaliseOrigin(o);
  return [options = std::move(options)](tavlib::net::http_server::Context& c, const std::function<void()>& next) {
    const std::string origin = c.Header("Origin");
    const bool private_path = std::any_of(options.same_origin_prefixes.begin(), options.same_origin_prefixes.end(),
                                          [&](const std::string& p) { return UnderPrefix(c.Path(), p); });
    // An empty list means that any origin is accepted, answered with "*".
    const bool listed = !options.allowed_origins.empty();
    // The answer depends on the Origin once origins are listed: caches must keep them apart.
    if (listed && !private_path) c.SetHeader("Vary", "Origin");
    // Requests without an Origin header get no allow headers, nor do paths under
    // same_origin_prefixes, even for a listed origin.
    bool allowed = !origin.empty() && !private_path;
    if (allowed && listed) {
      // The normalised form serves only the lookup; the header below repeats the Origin as sent,
      // because browsers compare it exactly.
      const std::string normal = NormaliseOrigin(origin);
      allowed = std::find(options.allowed_origins.begin(), options.allowed_origins.end(), normal) !=
                options.allowed_origins.end();
    }
    if (allowed) {
      // Clients depend on these exact texts, irregular spacing included.
      c.SetHeader("Access-Control-Allow-Origin", listed ? origin : std::string("*"));
      c.SetHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE,UPDATE");
      c.SetHeader("Access-Control-Allow-Headers",
                  "Authorization, Content-Length, X-CSRF-Token, Token,session,X_Requested_With,Accept, Origin, Host, "
                  "Connection, Accept-Encoding, Accept-Language,DNT, X-CustomHeader, Keep-Alive, User-Agent, "
                  "X-Requested-With, If-Modified-Since, Cache-Control, Content-Type, Pragma, tenantId, shopCode");
      c.SetHeader("Access-Control-Expose-Headers",
                  "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers,Cache-Control,"
                  "Content-Language,Content-Type,Expires,Last-Modified,Pragma,FooBar, tenantId, shopCode");
      // In seconds: 48 hours during which a browser may reuse a preflight answer, though browsers
      // may apply a lower cap.
      c.SetHeader("Access-Control-Max-Age", "172800");
      c.SetHeader("Access-Control-Allow-Credentials", "false");
    }
    // Refused origins get this 200 as well; a browser learns of the refusal from the absent
    // headers, not from the status.
    if (c.Method() == "OPTIONS") c.JSON(200, "Options Request!");
    next();
  };
}

}  // namespace tavlib::net::cors
