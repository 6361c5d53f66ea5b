// Raw request bytes through the server's own parsing and routing path: the
// request parser fed in pieces as a socket would deliver them (start line,
// fields, chunked bodies and trailers, several requests in a row), the
// target, the engine with the CORS step, API routes, trailing-slash
// redirects and a static folder, and the check of the answer's header.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tavlib/net/cors/cors.h"
#include "tavlib/net/http_server/body_budget.h"
#include "tavlib/net/http_server/engine.h"
#include "tavlib/net/http_server/limits.h"
#include "tavlib/net/http_server/request_parser.h"

namespace {

namespace http_server = tavlib::net::http_server;

// A folder with a day folder, a file and an index page, made once per run in
// the working folder.
std::string MakeRoot() {
  namespace fs = std::filesystem;
  fs::path root = fs::current_path() / "static-root";
  fs::create_directories(root / "20240101");
  fs::create_directories(root / "site");
  std::ofstream(root / "20240101" / "a.jpeg") << std::string(3000, 'j');
  std::ofstream(root / "site" / "index.html") << "<p>hi</p>";
  return root.string();
}

const http_server::Engine& TheEngine() {
  static const http_server::Engine* e = [] {
    auto* built = new http_server::Engine();
    built->Use(tavlib::net::cors::Cors());
    built->Static("/images", MakeRoot());
    built->Handle("POST", "/api/v1/echo", [](http_server::Context& c) { c.Write(200, "text/plain", c.Body()); });
    built->Handle("GET", "/api/v1/dir/", [](http_server::Context& c) { c.JSON(200, {{"q", c.Query("q")}}); });
    built->Handle("GET", "/api/v1/fault", [](http_server::Context&) { throw std::runtime_error("fault"); });
    return built;
  }();
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest arrives: in pieces of 1 to 256 bytes.
  const size_t step = static_cast<size_t>(data[0]) + 1;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  http_server::BodyBudget budget(64 * 1024);
  std::string buffer;
  for (int requests = 0; requests < 4; ++requests) {
    http_server::RequestParser parser(&budget);
    parser.header_limit(http_server::kMaxHeaderBytes);
    parser.SetBodyLimit(1 << 20);
    // One step per put, as the server reads: the header, then the body once
    // it is admitted (an eager parse would offer the body before its room).
    parser.eager(false);
    boost::beast::error_code ec;
    bool admitted = false;
    while (!parser.is_done()) {
      if (!buffer.empty()) {
        size_t used = parser.put(boost::asio::buffer(buffer), ec);
        buffer.erase(0, used);
        if (ec && ec != boost::beast::http::error::need_more) return 0;  // refused: the connection ends
        if (parser.is_done()) break;
        if (parser.is_header_done() && !admitted) {
          // As the server does: the body is admitted before its first byte.
          admitted = true;
          budget.Wait(parser.RoomWanted(), [&](size_t n) { parser.Adopt(n); });
        }
        if (parser.Starved()) return 0;  // would wait for room: nothing more to learn
        if (!ec && used > 0) continue;
      }
      if (input.empty()) return 0;
      size_t n = std::min(step, input.size());
      buffer.append(input.substr(0, n));
      input.remove_prefix(n);
    }
    http_server::Request req = std::move(parser.Message());
    if (!http_server::ResolveTarget(req).ok()) return 0;
    http_server::Context c(std::move(req));
    TheEngine().Serve(c);
    (void)http_server::UncarriableHeader(c.Res());
    if (!parser.keep_alive()) return 0;
  }
  return 0;
}
