/*
 * Serves HTTP over TCP: accepted sockets are dealt in turn to single-threaded event loops, and a
 * connection stays on its loop for life. A Session is a chain of callbacks that reads a header and
 * body, has the engine answer inline for files or on the worker pool otherwise, writes, then reads
 * again or drains and closes. Only pending callbacks own a Session, and one timer bounds its
 * reading, answering and draining. Listen binds and arms the first accept, Start or Run then turns
 * the loops, and Stop ends them.
 */
#include "tavlib/net/engine/server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#endif

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "tavlib/net/engine/content_type.h"
#include "tavlib/net/engine/file_segments_body.h"
#include "tavlib/net/engine/http_date.h"
#include "tavlib/net/engine/url_codec.h"
#include "tavlib/net/engine/worker_pool.h"

namespace tavlib::net::engine {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

constexpr std::size_t kHeaderLimit = 1 << 20;
// After an error answer, what is still read (and dropped) so that the client
// sees the answer instead of a reset connection.
constexpr std::size_t kDrainLimit = 4 << 20;
constexpr auto kDrainTime = std::chrono::seconds(2);

// What the sessions read from their server. The engine is not owned and must outlive the server;
// event loops and pool threads call its Serve at the same time, so it must bear concurrent calls.
struct Shared {
  const Engine* engine;
  ServerSettings settings;
  WorkerPool* pool;
};

std::string FormatEndpoint(const tcp::endpoint& ep) {
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  std::string host = a.to_string();
  if (a.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

// Tells bad syntax, which gets a 400, from a failed or closed connection. Beast's HTTP errors
// share one category object, so the address of any code's category identifies it. A client that
// closed between requests (end_of_stream) or within one (partial_message) is reported in that
// category too, but is not answered.
bool IsParseError(const beast::error_code& ec) {
  return &ec.category() == &http::make_error_code(http::error::bad_method).category() && ec != http::error::end_of_stream &&
         ec != http::error::partial_message;
}

bool NoBodyStatus(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// One connection: reads a request, hands it to the worker pool, writes the
// answer, and again while the client keeps the connection alive. All its
// state is touched only on its strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Shared& shared)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), shared_(shared) {}

  void Start() {
    beast::error_code ec;
    auto peer = socket_.remote_endpoint(ec);
    remote_ = ec ? "" : FormatEndpoint(peer);
    socket_.set_option(tcp::no_delay(true), ec);
    // The accept callback runs on the first loop while this socket may belong to another. The
    // dispatch moves the session to its own loop, whose single thread is what lets the later steps
    // do without locks.
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
  }

 private:
  // Replaces the current deadline, as there is one timer for all phases: expires_at cancels the
  // earlier wait, whose callback then returns at operation_aborted. The callback holds the
  // session, so CloseNow must cancel the timer for the session to be released early.
  void SetDeadline(Clock::time_point at) {
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      // A wait that had run out just before the deadline was moved can no longer be cancelled and
      // arrives without an error. Comparing the new expiry with the clock keeps it from closing a
      // connection that has time left.
      if (self->timer_.expiry() <= Clock::now()) self->CloseNow();
    });
  }

  // Closing makes the operations still pending on the socket complete with an error, and their
  // callbacks come back here; closed_ turns those later calls into no-ops. An answer that a
  // handler finishes afterwards is dropped by WriteResponse on the same flag.
  void CloseNow() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
  }

  void ReadRequest() {
    if (closed_) return;
    // On a kept-alive connection this also covers the idle wait for the next request, so
    // read_timeout is the longest a silent client stays connected.
    SetDeadline(Clock::now() + shared_.settings.read_timeout);
    // A parser handles one message, so each request needs a fresh one. buffer_ is kept across
    // requests because it may already hold the start of the next one, sent without waiting for the
    // answer.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(static_cast<std::uint64_t>(shared_.settings.max_body_bytes));
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    // A declared length is checked as soon as the header is parsed: with a limit of 1000,
    // "Content-Length: 1001" is refused here before its body is read, and 1000 passes. A chunked
    // body has no declared length and meets the limit in ReadBody instead.
    if (ec == http::error::body_limit) return SendError(413, "413 Request Entity Too Large");
    if (ec == http::error::header_limit) return SendError(431, "431 Request Header Fields Too Large");
    if (ec) {
      if (!closed_ && IsParseError(ec)) return SendError(400, "400 Bad Request");
      return CloseNow();
    }
    // Counted from the end of the header but put on the timer only in OnRequest, so the time spent
    // reading the body is taken from the time left for the answer.
    write_deadline_ = Clock::now() + shared_.settings.write_timeout;
    auto& req = parser_->get();
    // Such a client holds its body back until it is told to go on, so the interim answer must be
    // written before the body is read. The text is static because async_write uses it after this
    // method has returned.
    if (!parser_->is_done() && req.version() >= 11 && beast::iequals(req[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (ec) return self->CloseNow();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    // A request without a body is complete once its header is read, and there is nothing to wait
    // for.
    if (parser_->is_done()) return OnRequest();
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->SendError(413, "413 Request Entity Too Large");
      if (ec) {
        if (!self->closed_ && IsParseError(ec)) return self->SendError(400, "400 Bad Request");
        return self->CloseNow();
      }
      self->OnRequest();
    });
  }

  void OnRequest() {
    // From here the answer must be out before the write deadline.
    SetDeadline(write_deadline_);
    auto& msg = parser_->get();
    keep_alive_ = msg.keep_alive();
    version_ = msg.version();

    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    std::string_view target = req.target;
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
      size_t host_start = target.find("//") + 2;
      size_t path_start = target.find('/', host_start);
      target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
    }
    size_t q = target.find('?');
    // The query is cut off before unescaping, so that an escaped question mark in the path is not
    // taken for the start of the query.
    auto path = UnescapePath(target.substr(0, q));
    // Apart from "*", which HTTP uses for OPTIONS on the whole server, a path must start with "/";
    // the "host:port" target of a CONNECT is refused here.
    if (!path || (path->empty() || ((*path)[0] != '/' && *path != "*"))) {
      return SendError(400, "400 Bad Request: invalid URI");
    }
    req.path = std::move(*path);
    if (q != std::string_view::npos) req.raw_query = std::string(target.substr(q + 1));
    for (const auto& field : msg) {
      req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    }
    req.body = std::move(msg.body());
    req.remote_addr = remote_;
    // Kept in the session because the Request is moved away before WriteResponse has to know
    // whether to leave out the body.
    is_head_ = req.method == "HEAD";

    if (shared_.engine->ServesFile(req.method, req.path)) {
      // A file answer only looks up and opens the file: run it here rather
      // than pay for a hand-off to the pool and back.
      Context c(std::move(req));
      shared_.engine->Serve(c);
      return WriteResponse(std::move(c.Res()));
    }
    // The task owns the Request and works on no session state; the answer goes back through the
    // socket's executor, so that only the loop's thread writes to the session. No read is pending
    // meanwhile, so a connection has one request in work at a time and its answers keep their
    // order.
    shared_.pool->Submit([self = shared_from_this(), req = std::move(req)]() mutable {
      auto res = std::make_shared<Response>();
      {
        Context c(std::move(req));
        self->shared_.engine->Serve(c);
        *res = std::move(c.Res());
      }
      asio::post(self->socket_.get_executor(), [self, res] { self->WriteResponse(std::move(*res)); });
    });
  }

  // Besides copying fields this may clear keep_alive_, when the handler set "Connection: close",
  // so it has to run before the senders read that flag. The handler's own Content-Length and
  // Connection are left out, since both are set here or by the sender. insert, unlike set, keeps
  // repeated fields such as several Set-Cookie lines.
  http::response_header<> BuildHeader(Response& res, std::uint64_t content_length, bool send_length) {
    http::response_header<> head;
    head.result(static_cast<unsigned>(res.status));
    head.version(version_ == 10 ? 10 : 11);
    bool has_date = false;
    for (auto& [name, value] : res.headers) {
      if (beast::iequals(name, "Content-Length")) continue;
      if (beast::iequals(name, "Connection")) {
        if (beast::iequals(value, "close")) keep_alive_ = false;
        continue;
      }
      if (beast::iequals(name, "Date")) has_date = true;
      head.insert(name, value);
    }
    if (!has_date) {
      head.insert(http::field::date,
                  FormatHTTPDate(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    }
    if (send_length) head.insert(http::field::content_length, std::to_string(content_length));
    return head;
  }

  void WriteResponse(Response res) {
    if (closed_) return;
    const bool no_body = NoBodyStatus(res.status);
    if (!res.file && !no_body && !res.body.empty()) {
      bool has_type = std::any_of(res.headers.begin(), res.headers.end(),
                                  [](const auto& kv) { return beast::iequals(kv.first, "Content-Type"); });
      if (!has_type) res.headers.emplace_back("Content-Type", DetectContentType(res.body));
    }
    // For a file the length is the sum over its segments of the text put before a region and the
    // region itself: two segments with 80 bytes of text and 500 file bytes each give 1160. The
    // senders must emit just that many bytes, or the client misreads where the next answer starts.
    std::uint64_t length = res.body.size();
    if (res.file) {
      length = 0;
      for (const auto& seg : res.file_segments) length += seg.text.size() + seg.length;
    }
    auto head = BuildHeader(res, length, !no_body);
    // A HEAD answer still states the length that the body would have had, whereas a status without
    // a body gets no Content-Length at all.
    if (is_head_ || no_body) {
      auto m = std::make_shared<http::response<http::empty_body>>(std::move(head));
      return Send(std::move(m));
    }
#if defined(__linux__)
    if (res.file) return SendFile(std::move(head), std::move(res));
#endif
    if (res.file) {
      auto m = std::make_shared<http::response<FileSegmentsBody>>(
          std::move(head), FileSegmentsBody::value_type{std::move(res.file), std::move(res.file_segments)});
      return Send(std::move(m));
    }
    auto m = std::make_shared<http::response<http::string_body>>(std::move(head), std::move(res.body));
    Send(std::move(m));
  }

  template <class Message>
  void Send(std::shared_ptr<Message> m) {
    m->keep_alive(keep_alive_);
    // async_write only refers to the message, so the callback holds m to keep it alive until the
    // last byte is written.
    http::async_write(socket_, *m, [self = shared_from_this(), m](beast::error_code ec, std::size_t) {
      if (ec) return self->CloseNow();
      if (!self->keep_alive_) return self->Drain();
      self->ReadRequest();
    });
  }

#if defined(__linux__)
  // Sends the header, then the file regions straight from the page cache with
  // sendfile(2), waiting for the socket whenever it is full. The write
  // deadline set for the request still closes a connection that stalls.
  void SendFile(http::response_header<> head, Response res) {
    http::response<http::empty_body> m(std::move(head));
    m.keep_alive(keep_alive_);
    http::response_serializer<http::empty_body> sr(m);
    // Split mode makes the serializer hand out the header by itself. It is collected into text
    // here, and consume tells the serializer to move on; without it the loop would not end.
    sr.split(true);
    beast::error_code ec;
    std::string text;
    while (!ec && !sr.is_header_done()) {
      sr.next(ec, [&](beast::error_code&, const auto& buffers) {
        std::size_t n = 0;
        for (auto b : beast::buffers_range_ref(buffers)) {
          text.append(static_cast<const char*>(b.data()), b.size());
          n += b.size();
        }
        sr.consume(n);
      });
    }
    if (ec) return CloseNow();
    file_ = std::move(res.file);
    segments_ = std::move(res.file_segments);
    segment_ = 0;
    pending_ = std::move(text);
    pending_sent_ = 0;
    // The first segment's text joins the header so that both can leave in one send.
    if (!segments_.empty()) {
      pending_ += segments_[0].text;
      file_offset_ = static_cast<off_t>(segments_[0].offset);
      file_left_ = segments_[0].length;
    } else {
      file_left_ = 0;
    }
    // The raw send and sendfile calls in PumpFile must report a full socket with EAGAIN; on a
    // blocking descriptor they would hold up every connection of this loop.
    if (!socket_.native_non_blocking()) socket_.native_non_blocking(true, ec);
    if (ec) return CloseNow();
    PumpFile();
  }

  // Can stop and resume at any byte, as its whole position is in members: first the rest of
  // pending_, then the rest of the current file region, then the next segment. When all are sent,
  // the file is released before the connection drains or reads again.
  void PumpFile() {
    if (closed_) return;
    const int sock = socket_.native_handle();
    for (;;) {
      ssize_t n;
      if (pending_sent_ < pending_.size()) {
        // More follows when a file region does: let the kernel join them.
        int flags = MSG_NOSIGNAL | (file_left_ > 0 || segment_ + 1 < segments_.size() ? MSG_MORE : 0);
        n = ::send(sock, pending_.data() + pending_sent_, pending_.size() - pending_sent_, flags);
        if (n > 0) pending_sent_ += static_cast<std::size_t>(n);
      } else if (file_left_ > 0) {
        // At most 1 MiB is asked for per call, so a region of 2.5 MiB takes at least three.
        // sendfile advances file_offset_ itself, which leaves only file_left_ to be counted down.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file_left_, 1 << 20));
        n = ::sendfile(sock, file_->Descriptor(), &file_offset_, want);
        if (n == 0) return CloseNow();  // the file shrank: the promised length cannot be kept
        if (n > 0) file_left_ -= static_cast<std::uint64_t>(n);
      } else if (segment_ + 1 < segments_.size()) {
        ++segment_;
        pending_ = segments_[segment_].text;
        pending_sent_ = 0;
        file_offset_ = static_cast<off_t>(segments_[segment_].offset);
        file_left_ = segments_[segment_].length;
        continue;
      } else {
        file_.reset();
        segments_.clear();
        pending_.clear();
        if (!keep_alive_) return Drain();
        return ReadRequest();
      }
      if (n >= 0) continue;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return CloseNow();
      // The socket is full: the loop is given back to other connections until there is room, and
      // the callback holds the session meanwhile.
      socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->CloseNow();
        self->PumpFile();
      });
      return;
    }
  }
#endif

  // Answers a request that cannot be handled, then ends the connection.
  void SendError(int status, const std::string& text) {
    if (closed_) return;
    keep_alive_ = false;
    // The error may come while the read deadline is running or nearly over, so the answer gets a
    // write period of its own.
    SetDeadline(Clock::now() + shared_.settings.write_timeout);
    auto m = std::make_shared<http::response<http::string_body>>();
    m->result(static_cast<unsigned>(status));
    m->version(11);
    m->set(http::field::content_type, "text/plain; charset=utf-8");
    m->set(http::field::date, FormatHTTPDate(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    m->body() = text;
    m->prepare_payload();
    Send(std::move(m));
  }

  // Closes our side for writing and reads what the client still sends for a
  // short while, so that our last answer is not lost to a reset.
  void Drain() {
    if (closed_) return;
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    // Set once for the whole drain and not renewed by DrainSome, so a client that keeps trickling
    // data cannot stretch it.
    SetDeadline(Clock::now() + kDrainTime);
    DrainSome();
  }

  void DrainSome() {
    if (drain_buf_.empty()) drain_buf_.resize(16 * 1024);
    socket_.async_read_some(asio::buffer(drain_buf_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      // The client's own close arrives as an error and ends the drain in the normal way. Otherwise
      // it ends when the total passes the limit: at 16 KiB a read, 256 full reads make 4 MiB
      // exactly and the next one closes.
      if (ec || self->drained_ > kDrainLimit) return self->CloseNow();
      self->DrainSome();
    });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  const Shared& shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string remote_;
  Clock::time_point write_deadline_{};
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool is_head_ = false;
  bool closed_ = false;
  std::vector<char> drain_buf_;
  std::size_t drained_ = 0;
#if defined(__linux__)
  // The file answer being sent.
  std::shared_ptr<OpenFile> file_;
  std::vector<FileSegment> segments_;
  std::size_t segment_ = 0;
  std::string pending_;
  std::size_t pending_sent_ = 0;
  off_t file_offset_ = 0;
  std::uint64_t file_left_ = 0;
#endif
};

std::string LowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

struct Server::Impl {
  // Declared first so that it is destroyed last: sessions and handlers
  // pending in it refer to the members below only while it runs.
  asio::io_context io;
  // One event loop per thread, each with its own share of the connections:
  // no lock or hand-over between threads on the way of a request. `io`, which
  // also accepts, is the first of them.
  std::vector<std::unique_ptr<asio::io_context>> more_io;
  // A loop without a connection has no work, and its run() would return at once; these guards keep
  // it waiting. io needs none, because a pending accept or retry timer is its work.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::size_t next_loop = 0;
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  // Before the pool: tasks still running while the pool drains read it.
  Shared shared{};
  WorkerPool pool;
  std::vector<std::thread> threads;
  std::atomic<bool> stopped{false};

  // Keeps one accept outstanding, each for the next loop in turn: with three extra loops the order
  // is io, 0, 1, 2, io. The new socket is bound to the target loop, but the callback runs on io,
  // so next_loop needs no lock.
  void Accept() {
    std::size_t loop = next_loop++ % (more_io.size() + 1);
    asio::io_context& target = loop == 0 ? io : *more_io[loop - 1];
    acceptor.async_accept(target.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors or similar: wait a moment instead of spinning.
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) Accept();
        });
        return;
      }
      std::make_shared<Session>(std::move(socket), shared)->Start();
      Accept();
    });
  }

  // Makes the loops for `n` threads in all.
  void MakeLoops(unsigned n) {
    for (unsigned i = 1; i < n; ++i) {
      more_io.push_back(std::make_unique<asio::io_context>(1));
      keep_running.push_back(asio::make_work_guard(*more_io.back()));
    }
  }

  // Makes each run() return soon without running what is still queued; those callbacks stay in
  // their loops, along with the sessions they hold.
  void StopLoops() {
    io.stop();
    for (auto& loop : more_io) loop->stop();
  }

  ~Impl() {
    StopLoops();
    for (auto& t : threads) {
      if (t.joinable()) t.join();
    }
    // A pending accept holds a socket of one of the other loops: complete it
    // (aborted) now, while every loop still exists, rather than when `io` is
    // destroyed after them.
    beast::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    // A stopped loop runs nothing until it is restarted; poll then runs the callbacks that are
    // ready and returns without waiting.
    io.restart();
    io.poll();
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

Result<std::unique_ptr<Server>> Server::Listen(const Engine& engine, const ServerSettings& settings) {
  const std::string& addr = settings.addr;
  // The last colon is the separator, since an IPv6 host has colons of its own: "[::1]:80" gives
  // host "::1" and port 80. An empty port means 0, for which the system picks a free one that Port
  // reports.
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return Status::Error("listen tcp " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon);
  std::string port_text = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  if (!port_text.empty()) {
    bool digits = std::all_of(port_text.begin(), port_text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    // The length is checked before stoul, which would throw on a number too long for it; "70000"
    // passes that check and fails the range.
    if (!digits || port_text.size() > 5 || (port = std::stoul(port_text)) > 65535) {
      return Status::Error("listen tcp: address " + port_text + ": invalid port");
    }
  }

  auto impl = std::make_unique<Impl>();
  impl->shared = Shared{&engine, settings, &impl->pool};
  beast::error_code ec;
  // Leaves its outcome in ec for the code below. It closes the acceptor first so that it can be
  // called again after a failed IPv6 attempt.
  auto bind_to = [&](const tcp::endpoint& ep, bool dual_stack) {
    impl->acceptor.close(ec);
    impl->acceptor.open(ep.protocol(), ec);
    if (ec) return;
    if (dual_stack) impl->acceptor.set_option(asio::ip::v6_only(false), ec);
    impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    impl->acceptor.bind(ep, ec);
    if (ec) return;
    impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  };
  if (host.empty()) {
    bind_to(tcp::endpoint(asio::ip::address_v6::any(), static_cast<unsigned short>(port)), true);
    // A machine without IPv6 still serves IPv4.
    if (ec == asio::error::address_family_not_supported || ec == boost::system::errc::address_not_available ||
        ec == asio::error::no_protocol_option) {
      bind_to(tcp::endpoint(asio::ip::address_v4::any(), static_cast<unsigned short>(port)), false);
    }
  } else {
    beast::error_code parse_ec;
    auto address = asio::ip::make_address(host, parse_ec);
    // Only literal addresses are taken; a host name such as "localhost" is refused, not looked up.
    if (parse_ec) return Status::Error("listen tcp " + addr + ": invalid address " + host);
    bind_to(tcp::endpoint(address, static_cast<unsigned short>(port)), false);
  }
  if (ec) return Status::Error("listen tcp " + addr + ": bind: " + LowerFirst(ec.message()));
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one. For 8
  // threads this makes 7 loops besides io.
  impl->MakeLoops(std::max(1u, std::thread::hardware_concurrency()));
  impl->Accept();
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

// Gives the port really bound, also when port 0 was asked for, and 0 once Stop has closed the
// acceptor.
int Server::Port() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

// Returns at once, with one new thread per loop. Use either this or Run, and once: a second thread
// in a loop would break the rule that a session is touched by one thread at a time.
void Server::Start() {
  impl_->threads.emplace_back([this] { impl_->io.run(); });
  for (auto& loop : impl_->more_io) {
    impl_->threads.emplace_back([l = loop.get()] { l->run(); });
  }
}

// Lends the calling thread to io and returns when the loops are stopped. That thread is not in
// threads, so Stop does not wait for it; the caller must be out of Run before the server is
// destroyed.
void Server::Run() {
  for (auto& loop : impl_->more_io) {
    impl_->threads.emplace_back([l = loop.get()] { l->run(); });
  }
  impl_->io.run();
}

// Only the first call acts, which lets the destructor call it again. A call from one of the loop
// threads skips joining itself, and ~Impl joins that thread later.
void Server::Stop() {
  if (impl_->stopped.exchange(true)) return;
  impl_->StopLoops();
  for (auto& t : impl_->threads) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
}

// Blocks while serving, so a return is an error in either case: the listener could not be set up,
// or the loops were stopped.
Status ListenAndServe(const Engine& engine, const ServerSettings& settings) {
  auto server = Server::Listen(engine, settings);
  if (!server.ok()) return server.status();
  (*server)->Run();
  return Status::Error("serve: stopped");
}

}  // namespace tavlib::net::engine
