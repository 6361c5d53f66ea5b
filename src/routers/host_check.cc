/*
 * Decides whether a request is addressed to this computer and stops it if not. HostCheck gathers
 * the Host headers and the authority of an absolute target, and HostNames::Allows parses each one
 * and compares it with IP literals, localhost and the configured names. The first refused value is
 * logged through a RefusalLog that all requests share, then answered with 421. Configured and
 * requested names both pass through Normalise, so they can be compared byte for byte.
 */
#include "routers/host_check.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "dto/data.h"
#include "tavlib/common/log/logger.h"

namespace routers {

namespace {

// A DNS name has at most 253 characters; longer values are cut in log lines.
constexpr size_t kMaxLoggedNameBytes = 253;
constexpr std::string_view kApiPrefix = "/api/";

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Lowers ASCII letters only and drops a single final dot: "PC1." becomes "pc1", while "pc1.."
// keeps one dot.
std::string Normalise(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// True for an empty string, which lets Parse accept a host with no port or with nothing after the
// colon.
bool IsDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool IsHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// Four dotted decimal numbers 0-255, as browsers write an IPv4 host.
bool IsIPv4(std::string_view s) {
  int parts = 0;
  while (true) {
    size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    // The length and digit tests must come before stoi, which would throw on an empty, non-numeric
    // or oversized part.
    if (part.empty() || part.size() > 3 || !IsDigits(part) || std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// RFC 4291 text form, with an optional trailing IPv4 part and zone.
bool IsIPv6(std::string_view s) {
  size_t zone = s.find('%');
  if (zone != std::string_view::npos) {
    // A "%" must be followed by at least one character. The zone is then cut off, so
    // "fe80::1%eth0" is judged as "fe80::1".
    if (zone + 1 == s.size()) return false;
    s = s.substr(0, zone);
  }
  int groups = 0;
  bool compressed = false;
  size_t i = 0;
  if (s.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
  } else if (s.empty() || s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    size_t end = s.find(':', i);
    std::string_view token = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (token.find('.') != std::string_view::npos) {
      if (end != std::string_view::npos || !IsIPv4(token)) return false;
      groups += 2;
      break;
    }
    if (token.empty() || token.size() > 4 || !std::all_of(token.begin(), token.end(), IsHex)) return false;
    ++groups;
    if (end == std::string_view::npos) break;
    i = end + 1;
    // A second colon here is the "::" gap, allowed once. A single colon at the end is refused, so
    // "1::" passes and "1:" does not.
    if (i < s.size() && s[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
    } else if (i == s.size()) {
      return false;
    }
  }
  // The gap stands for at least one group, so at most 7 may be written out; without it there must
  // be exactly 8.
  return compressed ? groups <= 7 : groups == 8;
}

// The name is filled in only when ok is true; a malformed host leaves all the defaults.
struct ParsedHost {
  bool ok = false;
  bool literal = false;  // an IP address
  std::string name;      // lower case, no trailing dot
};

// Splits off the port and classifies the rest: "[::1]:8080" gives the literal "::1", and "PC1.:80"
// gives the name "pc1". Port digits are checked, but not their range.
ParsedHost Parse(std::string_view host) {
  ParsedHost out;
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return out;
    name = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return out;
    if (!rest.empty()) port = rest.substr(1);
    if (!IsIPv6(name) || !IsDigits(port)) return out;
    return {true, true, Normalise(name)};
  }
  // Tried before the split at the last colon, which would take the end of a bare IPv6 address for
  // a port.
  if (IsIPv6(host)) return {true, true, Normalise(host)};  // some clients leave out the brackets
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  if (name.empty() || !IsDigits(port) || name.find(':') != std::string_view::npos) return out;
  out.ok = true;
  out.name = Normalise(name);
  // Tested on the normalised name, so "127.0.0.1." is a literal too.
  out.literal = IsIPv4(out.name);
  return out;
}

bool IsLocalhost(std::string_view name) {
  constexpr std::string_view kLocal = "localhost";
  if (name == kLocal) return true;
  // Needs at least one character before the dot: "a.localhost" passes, ".localhost" does not.
  return name.size() > kLocal.size() + 1 && name.substr(name.size() - kLocal.size() - 1) == ".localhost";
}

// The authority of an absolute-form target ("http://host:port/path"), or
// nullopt for the usual origin-form.
std::optional<std::string_view> TargetAuthority(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size()) continue;
    std::string_view head = target.substr(0, scheme.size());
    if (!std::equal(head.begin(), head.end(), scheme.begin(), [](char a, char b) { return Lower(a) == b; })) continue;
    std::string_view rest = target.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority;
  }
  return std::nullopt;
}

// A name as a log line shows it: printable ASCII, anything else as \xNN.
std::string LoggedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The limit counts input bytes; each escaped byte takes four characters in the result.
  for (unsigned char ch : name.substr(0, kMaxLoggedNameBytes)) {
    if (ch > 0x20 && ch < 0x7f && ch != '"' && ch != '\\') {
      out += static_cast<char>(ch);
    } else {
      out += "\\x";
      out += kHex[ch >> 4];
      out += kHex[ch & 0xf];
    }
  }
  if (name.size() > kMaxLoggedNameBytes) out += "...";
  return out;
}

// The names already logged: shared by every request's thread.
class RefusalLog {
 public:
  void Note(const std::string& name) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The size is tested first, so the set stops growing at kMaxLoggedHosts. A failed insert
      // means the name was already logged. The lock is released before the message is built and
      // written.
      if (logged_.size() >= kMaxLoggedHosts || !logged_.insert(name).second) return;
    }
    std::string shown = LoggedName(name);
    tavlib::common::log::Logger.Info("已拒绝主机名为 \"" + shown + "\" 的请求（它不是本机的名字，防止DNS重绑定）；若它确实指向本机，请把它加入配置项 " +
                                        std::string(kAllowedHostsKey) + "，例如 \"" + std::string(kAllowedHostsKey) +
                                        "\": [\"" + shown + "\"]，然后重启服务");
  }

 private:
  std::mutex mu_;
  std::set<std::string> logged_;  // guarded by mu_
};

void Refuse(tavlib::net::http_server::Context& c) {
  // Drops any body or file already placed in the response, so that only the refusal is sent.
  c.Res().body.clear();
  c.Res().file.reset();
  if (c.Path().compare(0, kApiPrefix.size(), kApiPrefix) == 0) {
    nlohmann::ordered_json body = {{"code", kMisdirected},
                                   {"data", dto::Fail(std::string(kMisdirectedText)).ToJson()},
                                   {"msg", std::string(kMisdirectedText)}};
    c.SetHeader("Content-Type", "application/json; charset=utf-8");
    c.JSON(kMisdirected, body);
  } else {
    c.SetHeader("Content-Type", "text/plain; charset=utf-8");
    c.Write(kMisdirected, "", "421 misdirected request: host name not allowed");
  }
  c.Abort();
}

}  // namespace

// A name without a dot is stored twice: "PC1" gives "pc1" and "pc1.local", while "pc1.lan" is
// stored once.
HostNames::HostNames(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    std::string name = Normalise(n);
    if (name == "*") any_ = true;
    // Without this, an entry such as "." would normalise to nothing and add ".local" as a name.
    if (name.empty()) continue;
    names_.push_back(name);
    // The multicast-DNS form: .local names are answered on the LAN only, never by a public server.
    if (name.find('.') == std::string::npos) names_.push_back(name + ".local");
  }
}

bool HostNames::Allows(std::string_view host) const {
  // Comes before parsing, so with "*" even a malformed host is allowed.
  if (host.empty() || any_) return true;
  ParsedHost parsed = Parse(host);
  if (!parsed.ok) return false;
  if (parsed.literal || IsLocalhost(parsed.name)) return true;
  return std::find(names_.begin(), names_.end(), parsed.name) != names_.end();
}

std::string HostOf(std::string_view host) { return Parse(host).name; }

tavlib::net::http_server::Middleware HostCheck(HostNames names) {
  // Held by shared pointer, so copies of the middleware keep one record of logged names.
  auto log = std::make_shared<RefusalLog>();
  return [names = std::move(names), log](tavlib::net::http_server::Context& c, const std::function<void()>& next) {
    std::optional<std::string_view> authority = TargetAuthority(c.Req().target);
    // Empty means nothing was refused. That is unambiguous because Allows accepts an empty value.
    std::string_view refused;
    // Every Host header is checked until one is refused, so an allowed one cannot cover for
    // another.
    auto [begin, end] = c.Req().headers.equal_range("Host");
    for (auto it = begin; it != end && refused.empty(); ++it) {
      if (!names.Allows(it->second)) refused = it->second;
    }
    if (refused.empty() && authority && !names.Allows(*authority)) refused = *authority;
    if (refused.empty()) {
      next();
      return;
    }
    std::string name = HostOf(refused);
    // A malformed value has no name part and is logged whole. Otherwise the port is left out, so
    // one name on several ports is logged once.
    log->Note(name.empty() ? std::string(refused) : name);
    Refuse(c);
  };
}

}  // namespace routers
