#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavlib/net/http_server/engine.h"

namespace routers {

// The configuration key that names further host names of this computer.
inline constexpr std::string_view kAllowedHostsKey = "AllowedHosts";
// The answer to a request for a host name that is not this computer's.
inline constexpr int kMisdirected = 421;
inline constexpr std::string_view kMisdirectedText = "请求的主机名不被允许";
// Refused names are logged once each, up to this many distinct names.
inline constexpr size_t kMaxLoggedHosts = 64;

// The host names a request may be addressed to, besides IP literals and
// localhost: the computer's own names and the configured ones.
class HostNames {
 public:
  // A name "*" switches the check off: every host is allowed.
  explicit HostNames(const std::vector<std::string>& names);
  // Whether the value of a "Host" header (or an absolute target's authority)
  // names this computer: an IPv4 or bracketed IPv6 literal, localhost or a
  // name below it, one of the names, or a single-label name + ".local"; any
  // port, any letter case, one trailing dot. An empty value (HTTP/1.0 without Host) is accepted.
  bool Allows(std::string_view host) const;

 private:
  std::vector<std::string> names_;  // lower case, without a trailing dot
  bool any_ = false;
};

// The name part of a "Host" value in lower case without port or trailing dot,
// for log lines and comparisons; "" when the value is malformed.
std::string HostOf(std::string_view host);

// Middleware that refuses every request whose Host (or absolute target) is
// not allowed with 421 before any handler runs: the envelope below /api/,
// plain text elsewhere. So a page whose name was made to point at this
// computer (DNS rebinding) reaches nothing. Each refused name is logged once.
tavlib::net::http_server::Middleware HostCheck(HostNames names);

}  // namespace routers
