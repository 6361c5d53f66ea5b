/*
 * Recognises API routes by their path prefix and builds the JSON refusal sent on them; the server
 * falls back to plain text elsewhere.
 */
#include "tavlib/net/http_server/refusal.h"

#include <nlohmann/json.hpp>

#include "tavlib/net/http_server/context.h"

namespace tavlib::net::http_server {

namespace {
constexpr std::string_view kApiPrefix = "/api/";
}  // namespace

bool IsApiPath(std::string_view path) {
  if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) {
    std::size_t path_start = path.find('/', path.find("//") + 2);
    path = path_start == std::string_view::npos ? std::string_view("/") : path.substr(path_start);
  }
  // A bare "/api" does not match, since the prefix ends in a slash.
  return path.substr(0, kApiPrefix.size()) == kApiPrefix;
}

std::string_view RefusalText(int status) {
  switch (status) {
    case 503:
      return "服务繁忙，请稍后重试";
    case 413:
      return "请求体过大";
    case 431:
      return "请求头过大";
    case 414:
      return "请求地址过长";
    case 421:
      return "请求的主机名不被允许";
    default:
      // SendError answers in plain text when this is empty, even on an API route.
      return {};
  }
}

std::string RefusalEnvelope(int status) {
  std::string text(RefusalText(status));
  // ordered_json keeps the keys in the order written here.
  nlohmann::ordered_json data = {{"resultCode", "500"}, {"resultData", text}};
  nlohmann::ordered_json envelope = {{"code", status}, {"data", std::move(data)}, {"msg", text}};
  return EncodeJSON(envelope);
}

}  // namespace tavlib::net::http_server
