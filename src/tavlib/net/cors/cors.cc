#include "tavlib/net/cors/cors.h"

namespace tavlib::net::cors {

tavlib::net::engine::Middleware Cors() {
  return [](tavlib::net::engine::Context& c, const std::function<void()>& next) {
    if (!c.Header("Origin").empty()) {
      // Clients depend on these exact texts, irregular spacing included.
      c.SetHeader("Access-Control-Allow-Origin", "*");
      c.SetHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE,UPDATE");
      c.SetHeader("Access-Control-Allow-Headers",
                  "Authorization, Content-Length, X-CSRF-Token, Token,session,X_Requested_With,Accept, Origin, Host, "
                  "Connection, Accept-Encoding, Accept-Language,DNT, X-CustomHeader, Keep-Alive, User-Agent, "
                  "X-Requested-With, If-Modified-Since, Cache-Control, Content-Type, Pragma, tenantId, shopCode");
      c.SetHeader("Access-Control-Expose-Headers",
                  "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers,Cache-Control,"
                  "Content-Language,Content-Type,Expires,Last-Modified,Pragma,FooBar, tenantId, shopCode");
      c.SetHeader("Access-Control-Max-Age", "172800");
      c.SetHeader("Access-Control-Allow-Credentials", "false");
    }
    if (c.Method() == "OPTIONS") c.JSON(200, "Options Request!");
    next();
  };
}

}  // namespace tavlib::net::cors
