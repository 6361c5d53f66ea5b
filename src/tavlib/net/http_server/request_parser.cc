#include "tavlib/net/http_server/request_parser.h"

#include <algorithm>
#include <cstdint>

#include <boost/beast/http/error.hpp>

#include "tavlib/net/http_server/limits.h"
#include "tavlib/net/http_server/url_codec.h"

namespace tavlib::net::http_server {

namespace beast = boost::beast;
namespace http = beast::http;
using tavlib::common::utils::Status;

RequestParser::RequestParser(BodyBudget* budget) : budget_(budget), lease_(budget) {}

void RequestParser::on_request_impl(http::verb, beast::string_view method_str, beast::string_view target,
                                    int version, beast::error_code& ec) {
  saw_start_line_ = true;
  if (target.size() > kMaxTargetBytes) {
    target_too_long_ = true;
    // Only its beginning, which tells an API route in the refusal.
    req_.target.assign(target.data(), 64);
    ec = http::error::bad_target;
    return;
  }
  req_.method.assign(method_str.data(), method_str.size());
  req_.target.assign(target.data(), target.size());
  version_ = static_cast<unsigned>(version);
  ec = {};
}

void RequestParser::on_response_impl(int, beast::string_view, int, beast::error_code& ec) {
  ec = http::error::bad_version;  // never called for a request parser
}

void RequestParser::on_field_impl(http::field, beast::string_view name, beast::string_view value,
                                  beast::error_code& ec) {
  if (name.size() > kMaxFieldBytes || value.size() > kMaxFieldBytes) {
    ec = http::error::header_limit;
    return;
  }
  req_.headers.emplace(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
  ec = {};
}

std::size_t RequestParser::RoomWanted() const {
  const auto declared = content_length();
  const std::uint64_t whole = declared ? *declared : max_body_;
  const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(whole, SIZE_MAX));
  return budget_ != nullptr ? budget_->MostFor(most) : most;
}

std::size_t RequestParser::on_body_impl(beast::string_view piece, beast::error_code& ec) {
  ec = {};
  starved_ = false;
  std::size_t take = piece.size();
  if (budget_ != nullptr) {
    // Every body was admitted before its first byte; only one that has had
    // all it may ever be given runs out.
    const std::size_t room = lease_.Bytes() - std::min(lease_.Bytes(), req_.body.size());
    if (room < take) {
      take = room;
      starved_ = true;
    }
  }
  std::string& body = req_.body;
  if (body.capacity() < body.size() + take) {
    // A declared body is bounded by the body limit and was admitted whole:
    // its buffer is made once at its full length, so that it is never copied
    // while it arrives (the system hands over the pages only as the bytes
    // fill them). One of unknown length doubles as it arrives.
    const auto declared = content_length();
    std::size_t want = declared ? static_cast<std::size_t>(*declared)
                                 : std::max({body.capacity() * 2, body.size() + take, std::size_t{4096}});
    body.reserve(std::max(want, body.size() + take));
  }
  body.append(piece.data(), take);
  return take;
}

void RequestParser::on_finish_impl(beast::error_code& ec) {
  ec = {};
  // A body of unknown length was admitted as the largest allowed: the rest
  // goes back now, the room its bytes take stays until its handler is done.
  lease_.Trim(req_.body.size());
}

Status ResolveTarget(Request& req) {
  std::string_view target = req.target;
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    size_t host_start = target.find("//") + 2;
    size_t path_start = target.find('/', host_start);
    target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
  }
  size_t q = target.find('?');
  auto path = UnescapePath(target.substr(0, q));
  if (!path || path->empty() || ((*path)[0] != '/' && *path != "*")) return Status::Error("invalid URI");
  req.path = std::move(*path);
  req.raw_query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  return Status::OK();
}

}  // namespace tavlib::net::http_server
