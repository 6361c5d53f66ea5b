#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tavlib/net/http_server/context.h"
#include "tavlib/net/http_server/url_codec.h"

namespace tavlib::net::http_server::testing {

// A request as the server would hand it over: `target` is split into the
// decoded path and the raw query.
inline Context MakeContext(const std::string& method, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  Request r;
  r.method = method;
  r.target = target;
  size_t q = target.find('?');
  r.path = UnescapePath(target.substr(0, q)).value_or("");
  if (q != std::string::npos) r.raw_query = target.substr(q + 1);
  for (auto& [k, v] : headers) r.headers.emplace(k, v);
  r.remote_addr = "127.0.0.1:5555";
  return Context(std::move(r));
}

// The body as it would go out: the text body, or the file pieces read from disk.
inline std::string SentBody(const Context& c) {
  const Response& res = c.Res();
  if (!res.file) return res.body;
  std::string out;
  for (const auto& seg : res.file_segments) {
    out += seg.text;
    std::string buf(seg.length, '\0');
    auto got = res.file->ReadAt(seg.offset, buf.data(), buf.size());
    out += buf.substr(0, got.ok() ? *got : 0);
  }
  return out;
}

}  // namespace tavlib::net::http_server::testing
