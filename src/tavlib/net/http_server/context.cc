/*
 * Gives handlers and middleware one object from which they read the request and on which they
 * build the answer. Status, SetHeader and DeleteHeader change the answer until CommitStatus
 * freezes status and headers; Write goes on appending to the body after that. JSON bodies pass
 * through EncodeJSON and then Write, so they follow the same rules.
 */
#include "tavlib/net/http_server/context.h"

#include <algorithm>

#include "tavlib/net/http_server/limits.h"
#include "tavlib/net/http_server/url_codec.h"

namespace tavlib::net::http_server {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Names that differ only in letter case are equivalent keys, so a HeaderMap lookup for
// "content-type" finds "Content-Type".
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string Context::ClientIP() const {
  const std::string& addr = req_.remote_addr;
  // For "[::1]:8080" the bracket closes at index 4, and the three characters from index 1 give
  // "::1". Without a closing bracket the address is returned unchanged.
  if (!addr.empty() && addr.front() == '[') {
    size_t end = addr.find(']');
    return end == std::string::npos ? addr : addr.substr(1, end - 1);
  }
  size_t colon = addr.rfind(':');
  return colon == std::string::npos ? addr : addr.substr(0, colon);
}

std::string Context::Query(std::string_view key) const {
  // The query is parsed afresh on every call, so a value needed repeatedly is better kept by the
  // caller.
  for (auto& [k, v] : ParseQuery(req_.raw_query)) {
    if (k == key) return v;
  }
  return "";
}

std::string Context::Header(std::string_view name) const {
  auto it = req_.headers.find(std::string(name));
  return it == req_.headers.end() ? "" : it->second;
}

void Context::SetHeader(std::string_view name, std::string_view value) {
  if (committed_) return;
  // A replaced header keeps its position and the spelling of its first name; only the value
  // changes.
  for (auto& [k, v] : res_.headers) {
    if (EqualFold(k, name)) {
      v = std::string(value);
      return;
    }
  }
  res_.headers.emplace_back(std::string(name), std::string(value));
}

void Context::DeleteHeader(std::string_view name) {
  if (committed_) return;
  std::erase_if(res_.headers, [&](const auto& kv) { return EqualFold(kv.first, name); });
}

std::string Context::ResponseHeader(std::string_view name) const {
  for (auto& [k, v] : res_.headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

bool Context::HasResponseHeader(std::string_view name) const {
  // Unlike ResponseHeader, this tells a header set to an empty value from one that is absent.
  return std::any_of(res_.headers.begin(), res_.headers.end(),
                     [&](const auto& kv) { return EqualFold(kv.first, name); });
}

void Context::Status(int status) {
  if (!committed_) res_.status = status;
}

void Context::CommitStatus(int status) {
  // Only the first commit counts; a later one cannot alter the status.
  if (committed_) return;
  res_.status = status;
  committed_ = true;
}

void Context::Write(int status, std::string_view content_type, std::string_view body) {
  // With several writes the last status stands, unless one was committed; the body is appended
  // either way.
  Status(status);
  if (!committed_ && !content_type.empty() && !HasResponseHeader("Content-Type")) {
    SetHeader("Content-Type", content_type);
  }
  res_.body.append(body);
  // Set even for an empty body, so an answer without content still counts as written.
  written_ = true;
}

void Context::JSON(int status, const nlohmann::ordered_json& value) {
  Write(status, "application/json; charset=utf-8", EncodeJSON(value));
}

int UncarriableHeader(const Response& res) {
  for (const auto& [name, value] : res.headers) {
    // The first overlong field in header order decides the status, so another overlong field ahead
    // of Location gives 500.
    if (name.size() <= kMaxFieldBytes && value.size() <= kMaxFieldBytes) continue;
    return EqualFold(name, "Location") ? 414 : 500;
  }
  return 0;
}

std::string EncodeJSON(const nlohmann::ordered_json& value) {
  // Non-ASCII text stays as UTF-8, and the replace handler keeps invalid bytes from raising an
  // exception.
  std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // These bytes occur only inside strings, so escaping them here keeps the
  // document valid while making it safe to embed in HTML.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // U+2028 and U+2029 take three bytes in UTF-8 (E2 80 A8 and E2 80 A9); with the loop's own
      // step, all three are passed.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void AppendJSONString(std::string_view s, std::string* out) {
  // Printable ASCII apart from what either step escapes is written as it is.
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    // Bytes from 0x80 up fail one of the first two tests whether char is signed or not, so
    // non-ASCII text takes the EncodeJSON path, where invalid UTF-8 is handled.
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  });
  if (!plain) {
    out->append(EncodeJSON(nlohmann::ordered_json(std::string(s))));
    return;
  }
  out->push_back('"');
  out->append(s);
  out->push_back('"');
}

}  // namespace tavlib::net::http_server
