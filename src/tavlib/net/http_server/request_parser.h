#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>

#include "tavlib/common/utils/status.h"
#include "tavlib/net/http_server/body_budget.h"
#include "tavlib/net/http_server/context.h"

namespace tavlib::net::http_server {

// Reads one HTTP/1.1 request straight into a Request. Fields and the target
// are checked against their limits before they are kept (the failure is an
// error code, never a throw); each byte of the body needs room in the body
// budget first, and a body of declared length is read into one buffer of
// that length.
class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  // `budget` may be null: no cap but the body limit.
  explicit RequestParser(BodyBudget* budget);

  // The largest body accepted (more fails with http::error::body_limit); it
  // is also the room asked for a body of unknown length.
  void SetBodyLimit(std::uint64_t n) {
    body_limit(n);
    max_body_ = n;
  }

  // The request so far: method, target, headers, body.
  Request& Message() { return req_; }
  unsigned Version() const { return version_; }
  // Whether the start line has been read (a header limit hit before it means
  // an overlong target).
  bool SawStartLine() const { return saw_start_line_; }
  bool TargetTooLong() const { return target_too_long_; }
  // True when the last bytes offered found no room in the budget: they stay
  // unread. Only a body of unknown length larger than the most the budget
  // gives one body ends up here.
  bool Starved() const { return starved_; }
  // The room to wait for before the body is read: all of a declared body, or
  // the largest body allowed when the length is unknown (at most what the
  // budget ever gives one body).
  std::size_t RoomWanted() const;
  // Adds room that the budget handed over.
  void Adopt(std::size_t n) { lease_.Adopt(n); }
  // The room the body holds, to be kept until the request is done with.
  BodyBudget::Lease TakeLease() { return std::move(lease_); }

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_str,
                       boost::beast::string_view target, int version, boost::beast::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override { ec = {}; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) override {
    ec = {};
  }
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code& ec) override {
    ec = {};
  }
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 boost::beast::error_code& ec) override {
    return on_body_impl(body, ec);
  }
  void on_finish_impl(boost::beast::error_code& ec) override;

  Request req_;
  unsigned version_ = 11;
  bool saw_start_line_ = false;
  bool target_too_long_ = false;
  bool starved_ = false;
  std::uint64_t max_body_ = 1u << 20;  // beast's own default for requests
  BodyBudget* budget_;
  BodyBudget::Lease lease_;
};

// Fills the request's path (decoded) and raw query from its target; an
// absolute-form target ("http://host/p") keeps only its path. The failure is
// a malformed escape or a path that is not absolute.
tavlib::common::utils::Status ResolveTarget(Request& req);

}  // namespace tavlib::net::http_server
