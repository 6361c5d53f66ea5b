#include "tavlib/net/http_server/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "support/http_client.h"
#include "support/temp_dir.h"
#include "tavlib/net/cors/cors.h"
#include "tavlib/net/http_server/engine.h"

namespace tavlib::net::http_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A raw connection to the server, for what one-shot requests cannot show:
// several requests on one connection, partial requests, closing.
class RawConnection {
 public:
  explicit RawConnection(int port) : socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  }
  void Send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Reads one response; status 0 when the connection ended instead.
  http::response<http::string_body> Read(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.skip(head);
    parser.body_limit(1u << 30);
    parser.header_limit(1u << 20);
    beast::error_code ec;
    http::read(socket_, buffer_, parser, ec);
    if (ec) return {};
    return parser.release();
  }
  // True when the server closed the connection (nothing more arrives).
  bool Closed() {
    char byte;
    beast::error_code ec;
    socket_.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "images/20240101");
    support::WriteFile(dir_ / "images/20240101/a.jpg", std::string(100000, 'j'));
    support::WriteFile(dir_ / "quellin.json", "secret");
    engine_.Use(cors::Cors());
    engine_.Static("/images", dir_ / "images");
    engine_.Handle("GET", "/hello", [](Context& c) { c.Write(200, "text/plain; charset=utf-8", "hello"); });
    engine_.Handle("POST", "/echo", [](Context& c) { c.Write(200, "application/octet-stream", c.Body()); });
    engine_.Handle("POST", "/early", [](Context& c) {
      c.CommitStatus(400);
      c.JSON(200, {{"code", 500}, {"msg", "请检查参数"}});
    });
    engine_.Handle("GET", "/long-location", [](Context& c) {
      c.SetHeader("Location", "/" + std::string(70000, 'l'));
      c.Status(302);
    });
    engine_.Handle("GET", "/long-header", [](Context& c) {
      c.SetHeader("X-Long", std::string(70000, 'h'));
      c.Write(200, "text/plain", "never sent");
    });
    engine_.Handle("GET", "/wait", [this](Context& c) {
      released_.wait();
      c.Write(200, "text/plain", "waited");
    });
  }

  void TearDown() override { Release(); }

  // Lets the blocked /wait handler finish (the server waits for running handlers when it stops).
  void Release() {
    if (!release_sent_) release_.set_value();
    release_sent_ = true;
  }

  void StartServer(ServerSettings settings = {}) {
    settings.addr = "127.0.0.1:0";
    auto s = Server::Listen(engine_, settings);
    ASSERT_TRUE(s.ok()) << s.message();
    server_ = std::move(*s);
    server_->Start();
    port_ = server_->Port();
  }

  support::TempDir dir_;
  Engine engine_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool release_sent_ = false;
  std::unique_ptr<Server> server_;
  int port_ = 0;
};

TEST_F(ServerTest, AnswersRoutesStaticFilesAndHead) {
  StartServer();
  auto hello = support::HttpRequest(port_, "GET", "/hello");
  EXPECT_EQ(hello.status, 200);
  EXPECT_EQ(hello.body, "hello");
  EXPECT_EQ(hello.Header("Content-Length"), "5");
  EXPECT_TRUE(hello.HasHeader("Date"));

  auto image = support::HttpRequest(port_, "GET", "/images/20240101/a.jpg");
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, std::string(100000, 'j'));
  EXPECT_EQ(image.Header("Content-Type"), "image/jpeg");

  auto head = support::HttpRequest(port_, "HEAD", "/images/20240101/a.jpg");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), "100000");
  EXPECT_EQ(head.body, "");

  auto missing = support::HttpRequest(port_, "GET", "/nowhere");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found");
  EXPECT_EQ(missing.Header("Content-Type"), "text/plain");
}

TEST_F(ServerTest, EncodedTraversalStaysInsideTheFolder) {
  StartServer();
  for (const char* target : {"/images/%2e%2e%2fquellin.json", "/images/%2E%2E/quellin.json",
                             "/images/..%2f..%2fquellin.json", "/images/../quellin.json"}) {
    SCOPED_TRACE(target);
    auto res = support::HttpRequest(port_, "GET", target);
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, "");
  }
  EXPECT_EQ(support::HttpRequest(port_, "GET", "/images/%zz").status, 400);
}

TEST_F(ServerTest, EarlyCommittedStatusKeepsItAndSendsTextPlain) {
  StartServer();
  auto res = support::HttpRequest(port_, "POST", "/early", "{}");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.Json()["code"], 500);
}

TEST_F(ServerTest, KeepAliveUntilTheClientAsksToClose) {
  StartServer();
  RawConnection conn(port_);
  conn.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\nPOST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
  auto first = conn.Read();
  auto second = conn.Read();
  EXPECT_EQ(first.body(), "hello");
  EXPECT_EQ(second.body(), "abc");
  conn.Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "2\r\nde\r\n1\r\nf\r\n0\r\n\r\n");
  auto third = conn.Read();
  EXPECT_EQ(third.body(), "def");
  EXPECT_EQ(third[http::field::connection], "close");
  EXPECT_TRUE(conn.Closed());
}

TEST_F(ServerTest, ContinueIsSentBeforeTheBodyIsExpected) {
  StartServer();
  RawConnection conn(port_);
  conn.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
  auto interim = conn.Read(true);
  EXPECT_EQ(interim.result_int(), 100u);
  conn.Send("ok");
  EXPECT_EQ(conn.Read().body(), "ok");
}

TEST_F(ServerTest, OversizedBodiesAre413BeforeBeingRead) {
  ServerSettings settings;
  settings.max_body_bytes = 1024;
  StartServer(settings);
  {
    // Announced too large: refused without sending the body at all.
    RawConnection conn(port_);
    conn.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 70000000\r\nExpect: 100-continue\r\n\r\n");
    auto res = conn.Read();
    EXPECT_EQ(res.result_int(), 413u);
    EXPECT_TRUE(conn.Closed());
  }
  {
    RawConnection conn(port_);
    std::string chunk(800, 'x');
    conn.Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n320\r\n" + chunk + "\r\n320\r\n" +
              chunk + "\r\n0\r\n\r\n");
    EXPECT_EQ(conn.Read().result_int(), 413u);
    EXPECT_TRUE(conn.Closed());
  }
  // The limit itself is fine.
  auto ok = support::HttpRequest(port_, "POST", "/echo", std::string(1024, 'y'));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body.size(), 1024u);
}

// Parts of a request or an answer too long for a header: each ends its own
// connection with the right status, and the server goes on serving.
TEST_F(ServerTest, OverlongFieldsAndTargetsEndOnlyTheirConnection) {
  StartServer();
  const std::string q(70000, 'q');
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
  };
  const Case cases[] = {
      {"large field value", "GET /hello HTTP/1.1\r\nHost: x\r\nCookie: " + std::string(100000, 'c') + "\r\n\r\n", 431},
      {"field of the limit's size", "GET /hello HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(65534, 'a') + "\r\n\r\n", 431},
      {"large field name", "GET /hello HTTP/1.1\r\nHost: x\r\n" + std::string(70000, 'n') + ": 1\r\n\r\n", 431},
      {"large trailer field",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-T: " +
           std::string(70000, 't') + "\r\n\r\n",
       431},
      {"long target", "GET /hello?" + q + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"target beyond the header limit", "GET /hello?" + std::string(1100000, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      // The target fits; its redirect, one "/" longer, does not.
      {"redirect too long to build", "GET /images?" + std::string(65533 - 8, 'r') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       414},
      {"handler's Location too long", "GET /long-location HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"handler's header too long", "GET /long-header HTTP/1.1\r\nHost: x\r\n\r\n", 500},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawConnection conn(port_);
    conn.Send(tc.request);
    auto res = conn.Read();
    EXPECT_EQ(res.result_int(), tc.status);
    EXPECT_TRUE(conn.Closed());
    EXPECT_EQ(support::HttpRequest(port_, "GET", "/hello").body, "hello");
  }
  // Just below the limits everything is carried.
  auto fits = support::HttpRequest(port_, "GET", "/hello", "", {{"X-A", std::string(65533, 'a')}});
  EXPECT_EQ(fits.status, 200);
  RawConnection conn(port_);
  conn.Send("GET /images?" + std::string(60000, 'r') + " HTTP/1.1\r\nHost: x\r\n\r\n");
  auto redirect = conn.Read();
  EXPECT_EQ(redirect.result_int(), 301u);
  EXPECT_TRUE(redirect[http::field::location] == "/images/?" + std::string(60000, 'r'));
}

// A refused body is answered through the middleware, so a browser sees the
// status rather than a CORS failure.
TEST_F(ServerTest, RefusedBodiesCarryTheMiddlewaresHeaders) {
  ServerSettings settings;
  settings.max_body_bytes = 1024;
  StartServer(settings);
  RawConnection conn(port_);
  conn.Send("POST /echo HTTP/1.1\r\nHost: x\r\nOrigin: http://a\r\nContent-Length: 5000\r\n\r\n");
  auto res = conn.Read();
  EXPECT_EQ(res.result_int(), 413u);
  EXPECT_EQ(res[http::field::access_control_allow_origin], "*");
  EXPECT_EQ(res.body(), "413 Request Entity Too Large");
  EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_TRUE(conn.Closed());
}

// Bodies share one budget of bytes in flight (here 64 KiB, of which large
// bodies may use 56): a body is admitted whole before its first byte, waits
// until another request is done with its room, and is answered 503 if none
// frees within its read deadline; one larger than its share is refused at
// once; a small body goes ahead of a waiting large one.
TEST_F(ServerTest, BodiesWaitForRoomInTheBudgetOrAre503) {
  ServerSettings settings;
  settings.body_bytes_in_flight = 64 * 1024;
  settings.read_timeout = std::chrono::seconds(2);
  StartServer(settings);
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nOrigin: http://a\r\nContent-Length: ";
  {
    RawConnection too_large(port_);
    too_large.Send(head + "57345\r\n\r\n");
    auto res = too_large.Read();
    EXPECT_EQ(res.result_int(), 503u);
    EXPECT_EQ(res[http::field::access_control_allow_origin], "*");
    EXPECT_TRUE(too_large.Closed());
  }
  {
    // `first` holds 50,000 bytes of room with its body half sent; `second`
    // waits for room and gets it once `first` is answered; `small` goes
    // ahead of it.
    RawConnection first(port_), second(port_), small(port_);
    first.Send(head + "50000\r\n\r\n" + std::string(30000, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    second.Send(head + "10000\r\n\r\n" + std::string(10000, 'b'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    small.Send(head + "5000\r\n\r\n" + std::string(5000, 's'));
    auto three = small.Read();
    EXPECT_EQ(three.result_int(), 200u);
    EXPECT_EQ(three.body(), std::string(5000, 's'));
    first.Send(std::string(50000 - 30000, 'a'));
    auto one = first.Read();
    auto two = second.Read();
    EXPECT_EQ(one.result_int(), 200u);
    EXPECT_EQ(one.body(), std::string(50000, 'a'));
    EXPECT_EQ(two.result_int(), 200u);
    EXPECT_EQ(two.body(), std::string(10000, 'b'));
  }
  {
    // `stuck` never completes its body: the waiting one, connected (and so
    // due) earlier, is answered 503 at its read deadline.
    RawConnection waiting(port_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RawConnection stuck(port_);
    stuck.Send(head + "50000\r\n\r\n" + std::string(30000, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waiting.Send(head + "10000\r\n\r\n" + std::string(10000, 'b'));
    auto res = waiting.Read();
    EXPECT_EQ(res.result_int(), 503u);
    EXPECT_EQ(res[http::field::access_control_allow_origin], "*");
    EXPECT_TRUE(stuck.Closed());
  }
  // Everything went back: a body of the whole large share fits again.
  auto whole = support::HttpRequest(port_, "POST", "/echo", std::string(56 * 1024, 'w'));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), 56u * 1024);
}

// Bodies of unknown length are admitted as the largest allowed, so that more
// of them than the budget holds each finish in turn instead of all stopping
// part-way.
TEST_F(ServerTest, ChunkedBodiesBeyondTheBudgetFinishInTurn) {
  ServerSettings settings;
  settings.body_bytes_in_flight = 256 * 1024;  // 224 KiB for large bodies
  settings.max_body_bytes = 100 * 1000;        // two chunked bodies at a time
  settings.read_timeout = std::chrono::seconds(3);
  StartServer(settings);
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  auto chunk = [](char c, std::size_t n) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    return size + std::string(n, c) + "\r\n";
  };
  std::vector<std::unique_ptr<RawConnection>> conns;
  const std::string letters = "abcd";
  for (char c : letters) {
    conns.push_back(std::make_unique<RawConnection>(port_));
    conns.back()->Send(head + chunk(c, 60000));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (std::size_t i = 0; i < conns.size(); ++i) conns[i]->Send(chunk(letters[i], 30000) + "0\r\n\r\n");
  for (std::size_t i = 0; i < conns.size(); ++i) {
    auto res = conns[i]->Read();
    EXPECT_EQ(res.result_int(), 200u) << letters[i];
    EXPECT_EQ(res.body(), std::string(90000, letters[i])) << letters[i];
  }
}

TEST_F(ServerTest, AChunkedBodyLargerThanTheBudgetsShareIs503) {
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "9c40\r\n" + std::string(40000, 'o') + "\r\n";
  ServerSettings small;
  small.body_bytes_in_flight = 64 * 1024;  // 56 KiB for large bodies, below the body limit
  small.read_timeout = std::chrono::seconds(3);
  StartServer(small);
  RawConnection over(port_);
  over.Send(head + chunk + chunk + "0\r\n\r\n");
  EXPECT_EQ(over.Read().result_int(), 503u);
  auto fits = support::HttpRequest(port_, "POST", "/echo", std::string(50000, 'f'));
  EXPECT_EQ(fits.status, 200) << "the room went back";
}

// A chunked body's framing (chunk-size lines, extensions, trailers) counts
// against the header bound: an endless extension or many tiny chunks end in
// 431 instead of growing the read buffer; ordinary chunking passes.
TEST_F(ServerTest, ChunkFramingCountsAgainstTheHeaderBound) {
  StartServer();
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  {
    RawConnection conn(port_);
    conn.Send(head + "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n");
    auto res = conn.Read();
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_EQ(res.body(), "hello world");
  }
  struct Case {
    const char* name;
    std::string framing;
  };
  const std::string ext_piece = ";" + std::string(1000, 'e');
  std::string endless = "1";
  for (int i = 0; i < 1200; ++i) endless += ext_piece;
  std::string tiny;
  for (int i = 0; i < 300000; ++i) tiny += "1;e\r\nx\r\n";
  std::string trailers = "1\r\nx\r\n0\r\n";
  for (int i = 0; i < 1100; ++i) trailers += "X-T" + std::to_string(i) + ": " + std::string(1000, 't') + "\r\n";
  for (const Case& c : {Case{"one endless extension", endless}, Case{"tiny chunks", tiny},
                        Case{"trailers", trailers + "\r\n"}}) {
    RawConnection conn(port_);
    beast::error_code ignored;
    try {
      conn.Send(head + c.framing);
    } catch (const std::exception&) {
      // The server may answer and close before it has all of it.
    }
    auto res = conn.Read();
    EXPECT_EQ(res.result_int(), 431u) << c.name;
  }
}

// A request that finds the handler pool and its queue full is answered 503
// through the middleware with the request it refuses: the request log sees
// its method and path, and a browser gets the CORS headers.
TEST_F(ServerTest, RequestsBeyondTheHandlerQueueAre503ThroughTheMiddleware) {
  std::vector<std::string> seen;
  std::mutex seen_mu;
  engine_.Use([&](Context& c, const std::function<void()>& next) {
    next();
    std::lock_guard<std::mutex> lock(seen_mu);
    seen.push_back(c.Method() + " " + c.Path() + " " + std::to_string(c.StatusCode()));
  });
  ServerSettings settings;
  settings.max_queued_handlers = 0;  // every handler request finds the queue full
  StartServer(settings);
  RawConnection conn(port_);
  conn.Send("POST /echo?x=1 HTTP/1.1\r\nHost: x\r\nOrigin: http://a\r\nContent-Length: 5\r\n\r\nhello");
  auto res = conn.Read();
  EXPECT_EQ(res.result_int(), 503u);
  EXPECT_EQ(res.body(), "503 Service Unavailable");
  EXPECT_EQ(res[http::field::access_control_allow_origin], "*");
  EXPECT_TRUE(conn.Closed());
  // Files do not need the pool and are still served.
  EXPECT_EQ(support::HttpRequest(port_, "GET", "/images/20240101/a.jpg").status, 200);
  std::lock_guard<std::mutex> lock(seen_mu);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "POST /echo 503");
}

TEST_F(ServerTest, ABlockedHandlerDoesNotHoldUpOthers) {
  StartServer();
  auto waiting = std::async(std::launch::async, [this] { return support::HttpRequest(port_, "GET", "/wait"); });
  // Answered while /wait is still blocked: it is only released afterwards.
  auto hello = support::HttpRequest(port_, "GET", "/hello");
  EXPECT_EQ(hello.body, "hello");
  Release();
  EXPECT_EQ(waiting.get().body, "waited");
}

// Requests waiting for a handler thread whose clients close their connection
// are dropped before their handler runs; a pipelined request is not taken for
// a close.
TEST_F(ServerTest, RequestsOfClosedConnectionsAreDroppedBeforeTheirHandler) {
  std::atomic<int> ran{0};
  engine_.Handle("GET", "/count", [&](Context& c) {
    ++ran;
    c.Write(200, "text/plain", "counted");
  });
  ServerSettings settings;
  settings.max_handler_threads = 1;
  StartServer(settings);
  auto waiting = std::async(std::launch::async, [this] { return support::HttpRequest(port_, "GET", "/wait"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 50; ++i) {
    RawConnection gone(port_);
    gone.Send("GET /count HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  RawConnection pipelined(port_);
  pipelined.Send("GET /count HTTP/1.1\r\nHost: x\r\n\r\nGET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Release();
  EXPECT_EQ(waiting.get().body, "waited");
  EXPECT_EQ(pipelined.Read().body(), "counted");
  EXPECT_EQ(pipelined.Read().body(), "hello");
  EXPECT_EQ(support::HttpRequest(port_, "GET", "/count").body, "counted");
  EXPECT_EQ(ran.load(), 2);
}

TEST_F(ServerTest, AnIncompleteRequestIsCutOffAtTheReadDeadline) {
  ServerSettings settings;
  settings.read_timeout = std::chrono::seconds(1);
  StartServer(settings);
  RawConnection idle(port_);
  idle.Send("GET /hello HTTP/1.1\r\nHost: x\r\n");  // headers never finish
  EXPECT_TRUE(idle.Closed());
  // Others are served meanwhile and afterwards.
  EXPECT_EQ(support::HttpRequest(port_, "GET", "/hello").body, "hello");
}

TEST_F(ServerTest, AnOccupiedPortIsABindFailure) {
  StartServer();
  ServerSettings settings;
  settings.addr = "127.0.0.1:" + std::to_string(port_);
  auto second = Server::Listen(engine_, settings);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "listen tcp 127.0.0.1:" + std::to_string(port_) + ": bind: address already in use");
}

TEST_F(ServerTest, OptionsWithOriginOverTheWire) {
  StartServer();
  auto res = support::HttpRequest(port_, "OPTIONS", "/api/v1/quellin/info", "", {{"Origin", "http://a"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "\"Options Request!\"");
  EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
  ASSERT_GE(res.headers.size(), 6u);
  EXPECT_EQ(res.headers[0].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(res.headers[5].first, "Access-Control-Allow-Credentials");
}

}  // namespace
}  // namespace tavlib::net::http_server
