#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace support {

struct HttpResponse {
  int status = 0;  // 0 when the exchange failed (see error)
  std::vector<std::pair<std::string, std::string>> headers;  // in received order
  std::string body;
  std::string error;

  // The first value of a header (any letter case), "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // The body parsed as JSON (null when it is not JSON).
  nlohmann::ordered_json Json() const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One blocking HTTP/1.1 exchange on a new connection to 127.0.0.1:port.
HttpResponse HttpRequest(int port, const std::string& method, const std::string& target,
                         const std::string& body = "", const Headers& headers = {},
                         int timeout_seconds = 30);

// The identity headers every API request carries.
Headers Identity(const std::string& tenant = "1", const std::string& shop = "S1");

}  // namespace support
