/*
 * Makes one blocking HTTP exchange with a server on the loopback address and returns the outcome
 * as plain data. HttpRequest opens a fresh connection, builds the request, reads the whole
 * response and copies it into an HttpResponse, whose lookups then work on that copy. Exceptions do
 * not leave HttpRequest: they become status 0 with a message, so callers check the status first.
 */
#include "support/http_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <strings.h>

namespace support {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

std::string HttpResponse::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

// Tells a header sent with an empty value from an absent one, which Header() cannot.
bool HttpResponse::HasHeader(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  return false;
}

nlohmann::ordered_json HttpResponse::Json() const {
  // The false turns parse exceptions off, so malformed text yields a discarded value instead of a
  // throw.
  return nlohmann::ordered_json::parse(body, nullptr, false);
}

HttpResponse HttpRequest(int port, const std::string& method, const std::string& target, const std::string& body,
                         const Headers& headers, int timeout_seconds) {
  HttpResponse out;
  try {
    asio::io_context ioc;
    asio::ip::tcp::socket socket(ioc);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    timeval tv{timeout_seconds, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    if (req.method() == http::verb::unknown) req.method_string(method);
    req.set(http::field::connection, "close");
    bool own_host = false;  // a test may address the request to another name
    for (const auto& [k, v] : headers) {
      // insert() keeps earlier fields of the same name, so a test can send a header twice; set()
      // would replace the first.
      req.insert(k, v);
      own_host = own_host || beast::iequals(k, "Host");
    }
    if (!own_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // prepare_payload() adds the Content-Length, so a POST with an empty body still announces 0,
    // while an empty GET carries no length.
    if (!body.empty() || method == "POST" || method == "PUT") {
      req.body() = body;
      req.prepare_payload();
    }
    http::write(socket, req);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1ull << 30);
    // A HEAD response may announce a Content-Length but sends no body; without the skip the read
    // would wait for those bytes.
    parser.skip(method == "HEAD");
    http::read(socket, buffer, parser);
    auto& res = parser.get();
    out.status = static_cast<int>(res.result_int());
    for (const auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    out.body = res.body();
  } catch (const std::exception& e) {
    out.status = 0;
    out.error = e.what();
  }
  return out;
}

Headers Identity(const std::string& tenant, const std::string& shop) {
  return {{"tenantId", tenant}, {"shopCode", shop}};
}

}  // namespace support
