#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/open_file.h"

namespace tavlib::net::http_server {

// Header names compare without regard to ASCII letter case.
struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
};
using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct Request {
  std::string method;      // "GET", "POST", ...
  std::string target;      // path with query, as received
  std::string path;        // decoded path, without the query
  std::string raw_query;   // after '?', undecoded
  HeaderMap headers;
  std::string body;
  std::string remote_addr;  // "ip:port", "[ipv6]:port"
};

// Sent as `text`, then `length` bytes of the response file from `offset`.
struct FileSegment {
  std::string text;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Response {
  int status = 200;
  // In the order they were first set; SetHeader replaces in place.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is `file_segments` instead of `body` (static route),
  // read from disk while it is sent; the handler sets "Content-Length" itself.
  std::shared_ptr<platform::OpenFile> file;
  std::vector<FileSegment> file_segments;
};

// One request being handled: what handlers and middleware read and write.
// Not shared between threads.
class Context {
 public:
  explicit Context(Request req) : req_(std::move(req)) {}

  const Request& Req() const { return req_; }
  Response& Res() { return res_; }
  const Response& Res() const { return res_; }

  const std::string& Method() const { return req_.method; }
  const std::string& Path() const { return req_.path; }
  const std::string& Body() const { return req_.body; }
  const std::string& RawQuery() const { return req_.raw_query; }
  // The client's IP address without the port.
  std::string ClientIP() const;
  // The first value of a query parameter, decoded; "" when absent.
  std::string Query(std::string_view key) const;
  // The first value of a request header (any letter case); "" when absent.
  std::string Header(std::string_view name) const;

  // Sets a response header, replacing any earlier value of that name.
  // Ignored once the status line has been committed (CommitStatus).
  void SetHeader(std::string_view name, std::string_view value);
  void DeleteHeader(std::string_view name);
  std::string ResponseHeader(std::string_view name) const;
  bool HasResponseHeader(std::string_view name) const;
  // Sets the status unless it has been committed.
  void Status(int status);
  int StatusCode() const { return res_.status; }
  // Fixes the status and headers as they are now: later Status/SetHeader
  // calls change nothing, as after an early header write. A body written
  // later without a content type set by then is sent as
  // "text/plain; charset=utf-8" (or what its first bytes show).
  void CommitStatus(int status);
  bool StatusCommitted() const { return committed_; }

  // Writes a body (appends after earlier writes). Sets the content type only
  // when none is set yet.
  void Write(int status, std::string_view content_type, std::string_view body);
  // The JSON body of `value`, with "application/json; charset=utf-8" unless a
  // content type is already set. "<", ">", "&", U+2028 and U+2029 inside
  // strings are written as \u escapes.
  void JSON(int status, const nlohmann::ordered_json& value);
  // True once anything of the answer is fixed: a body or a committed status.
  bool Written() const { return written_ || committed_; }

  // Stops the remaining handlers of the chain.
  void Abort() { aborted_ = true; }
  bool Aborted() const { return aborted_; }

 private:
  Request req_;
  Response res_;
  bool committed_ = false;
  bool written_ = false;
  bool aborted_ = false;
};

// The status for an answer whose header cannot carry one of its fields
// (longer than kMaxFieldBytes): 414 for a redirect to an overlong target, 500
// for anything else; 0 when all fit.
int UncarriableHeader(const Response& res);

// Serialises JSON as the answers carry it (compact, HTML-safe escapes,
// invalid UTF-8 replaced).
std::string EncodeJSON(const nlohmann::ordered_json& value);

// Appends the text EncodeJSON gives for the JSON string `s`, so that a large
// answer can be written piece by piece with the same bytes.
void AppendJSONString(std::string_view s, std::string* out);

}  // namespace tavlib::net::http_server
