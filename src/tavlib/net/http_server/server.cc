#include "tavlib/net/http_server/server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// sendfile(2) is Linux's own; elsewhere file answers go through Beast's body writer.
#if defined(__linux__)
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#endif

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/listen_options.h"
#include "tavlib/net/http_server/body_budget.h"
#include "tavlib/net/http_server/content_type.h"
#include "tavlib/net/http_server/file_segments_body.h"
#include "tavlib/net/http_server/http_date.h"
#include "tavlib/net/http_server/limits.h"
#include "tavlib/net/http_server/refusal.h"
#include "tavlib/net/http_server/request_parser.h"
#include "tavlib/net/http_server/worker_pool.h"

namespace tavlib::net::http_server {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

// After an error answer, what is still read (and dropped) so that the client
// sees the answer instead of a reset connection.
constexpr std::size_t kDrainLimit = 4 << 20;
constexpr auto kDrainTime = std::chrono::seconds(2);

struct Shared {
  const Engine* engine;
  ServerSettings settings;
  WorkerPool* pool;
  BodyBudget* budget;
};

std::string FormatEndpoint(const tcp::endpoint& ep) {
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  std::string host = a.to_string();
  if (a.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

bool IsParseError(const beast::error_code& ec) {
  return &ec.category() == &http::make_error_code(http::error::bad_method).category() && ec != http::error::end_of_stream &&
         ec != http::error::partial_message;
}

// The answer for a request whose handling failed outside the middleware's
// guard: 503 when memory ran out (the envelope on an API route), else a bare 500.
Response FailureAnswer(int status, bool api) {
  Response res;
  res.status = status;
  if (status == 503) {
    res.headers.emplace_back("Content-Type", api ? std::string(kJSONContentType) : "text/plain; charset=utf-8");
    res.body = api ? RefusalEnvelope(503) : "503 Service Unavailable";
  }
  return res;
}

bool NoBodyStatus(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// One connection: reads a request, hands it to the worker pool, writes the
// answer, and again while the client keeps the connection alive. All its
// state is touched only on its strand. Whatever throws on its way ends this
// connection only.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Shared& shared)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), shared_(shared) {}

  void Start() {
    beast::error_code ec;
    auto peer = socket_.remote_endpoint(ec);
    remote_ = ec ? "" : FormatEndpoint(peer);
    socket_.set_option(tcp::no_delay(true), ec);
    // Synchronous calls (the peek for a closed connection) never block.
    socket_.non_blocking(true, ec);
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->Guarded([&] { self->ReadRequest(); }); });
  }

 private:
  // Runs one step of the connection; a throw closes it.
  template <class Step>
  void Guarded(Step&& step) noexcept {
    try {
      step();
    } catch (...) {
      CloseNow();
    }
  }

  void SetDeadline(Clock::time_point at) {
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      self->Guarded([&] {
        if (self->timer_.expiry() > Clock::now()) return;
        if (self->waiting_for_room_) return self->GiveUpWaiting();
        self->CloseNow();
      });
    });
  }

  void CloseNow() noexcept {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    try {
      timer_.cancel();
    } catch (...) {
    }
    if (waiting_for_room_) {
      waiting_for_room_ = false;
      shared_.budget->Cancel(room_ticket_);
    }
  }

  void ReadRequest() {
    if (closed_) return;
    SetDeadline(Clock::now() + shared_.settings.read_timeout);
    api_route_ = false;
    parser_.emplace(shared_.budget);
    parser_->header_limit(kMaxHeaderBytes);
    parser_->SetBodyLimit(static_cast<std::uint64_t>(shared_.settings.max_body_bytes));
    http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->Guarded([&] { self->OnHeader(ec, n); });
    });
  }

  // Answers a read that failed for a fault of the request, or closes.
  void RefuseBadRead(const beast::error_code& ec) {
    if (ec == http::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
    if (parser_->TargetTooLong() || (ec == http::error::header_limit && !parser_->SawStartLine())) {
      return SendError(414, std::string(kURITooLongText));
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return SendError(431, "431 Request Header Fields Too Large");
    if (!closed_ && IsParseError(ec)) return SendError(400, "400 Bad Request");
    CloseNow();
  }

  void OnHeader(beast::error_code ec, std::size_t header_bytes) {
    if (ec) return RefuseBadRead(ec);
    write_deadline_ = Clock::now() + shared_.settings.write_timeout;
    framing_bytes_ = header_bytes;
    auto declared = parser_->content_length();
    if (declared && !shared_.budget->CanEverFit(static_cast<std::size_t>(*declared))) {
      // Could never fit, however long it waited.
      return Refuse(503, "503 Service Unavailable");
    }
    auto& headers = parser_->Message().headers;
    auto expect = headers.find("Expect");
    send_continue_ = !parser_->is_done() && parser_->Version() >= 11 && expect != headers.end() &&
                     beast::iequals(expect->second, "100-continue");
    // A body is admitted whole before its first byte is read (one of unknown
    // length as the largest allowed), so that once started it always has the
    // room to finish.
    if (!parser_->is_done() && (!declared || *declared > 0)) return WaitForRoom(parser_->RoomWanted());
    StartBody();
  }

  // Asks a client that waits for it to send the body, then reads it.
  void StartBody() {
    if (closed_) return;
    if (!send_continue_) return ReadBody();
    send_continue_ = false;
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->CloseNow();
      self->Guarded([&] { self->ReadBody(); });
    });
  }

  void ReadBody() {
    if (closed_) return;
    if (parser_->is_done()) {
      // Back to a buffer of header size for the next request.
      if (buffer_.size() == 0 && buffer_.capacity() > kBodyReadBytes) buffer_.shrink_to_fit();
      return OnRequest();
    }
    // Room for one large read, whatever the header needed.
    buffer_.reserve(std::min(kBodyReadBytes, buffer_.max_size() - buffer_.size()) + buffer_.size());
    std::size_t body_before = parser_->Message().body.size();
    http::async_read_some(socket_, buffer_, *parser_,
                          [self = shared_from_this(), body_before](beast::error_code ec, std::size_t used) {
                            self->Guarded([&] {
                              if (ec) return self->RefuseBadRead(ec);
                              // What the parser took beyond the body: chunk-size lines,
                              // chunk extensions, trailers.
                              std::size_t body_now = self->parser_->Message().body.size();
                              self->framing_bytes_ += used - std::min(used, body_now - body_before);
                              if (self->framing_bytes_ > kMaxHeaderBytes) {
                                return self->RefuseBadRead(http::error::header_limit);
                              }
                              if (!self->parser_->is_done() && self->parser_->Starved()) {
                                // Only a body of unknown length outgrows its room, once it
                                // holds the most the budget gives one body: it can never fit.
                                return self->Refuse(503, "503 Service Unavailable");
                              }
                              self->ReadBody();
                            });
                          });
  }

  // The body budget is spent: wait for room, called back on this strand.
  void WaitForRoom(std::size_t bytes) {
    waiting_for_room_ = true;
    std::uint64_t round = ++room_round_;
    auto self = shared_from_this();
    room_ticket_ = shared_.budget->Wait(bytes, [self, round](std::size_t n) {
      asio::post(self->socket_.get_executor(), [self, round, n] { self->OnRoom(round, n); });
    });
  }

  void OnRoom(std::uint64_t round, std::size_t n) noexcept {
    // The room is the request's even when it no longer waits: it goes back
    // with the parser's lease.
    if (parser_) parser_->Adopt(n);
    if (round != room_round_ || !waiting_for_room_ || closed_) return;
    waiting_for_room_ = false;
    Guarded([&] { StartBody(); });
  }

  // The read deadline passed while the body waited for room.
  void GiveUpWaiting() {
    waiting_for_room_ = false;
    shared_.budget->Cancel(room_ticket_);
    Refuse(503, "503 Service Unavailable");
  }

  // Answers a request that the server refuses once its header is known,
  // through the middleware, then ends the connection.
  void Refuse(int status, const std::string& text) {
    if (closed_) return;
    Request req = std::move(parser_->Message());
    req.body.clear();
    if (!ResolveTarget(req).ok()) return SendError(status, text);
    api_route_ = IsApiPath(req.path);
    req.remote_addr = remote_;
    version_ = parser_->Version();
    is_head_ = req.method == "HEAD";
    keep_alive_ = false;
    SetDeadline(Clock::now() + shared_.settings.write_timeout);
    Context c(std::move(req));
    shared_.engine->Refuse(c, status, text);
    WriteResponse(std::move(c.Res()));
  }

  void OnRequest() {
    // From here the answer must be out before the write deadline.
    SetDeadline(write_deadline_);
    keep_alive_ = parser_->keep_alive();
    version_ = parser_->Version();

    Request req = std::move(parser_->Message());
    if (!ResolveTarget(req).ok()) return SendError(400, "400 Bad Request: invalid URI");
    api_route_ = IsApiPath(req.path);
    req.remote_addr = remote_;
    is_head_ = req.method == "HEAD";
    // The body's room in the budget is held until its handler is done.
    auto lease = std::make_shared<BodyBudget::Lease>(parser_->TakeLease());

    if (shared_.engine->ServesFile(req.method, req.path)) {
      // A file answer only looks up and opens the file: run it here rather
      // than pay for a hand-off to the pool and back.
      Context c(std::move(req));
      shared_.engine->Serve(c);
      return WriteResponse(std::move(c.Res()));
    }
    // Shared with the task, so that a task the pool refuses leaves its
    // request here for the refusal's middleware (request log, CORS).
    auto pending = std::make_shared<Request>(std::move(req));
    // Set when the client closes its connection while the request waits for
    // a handler thread: the handler is then not run at all.
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    auto task = [self = shared_from_this(), pending, lease, abandoned, api = api_route_]() mutable {
      if (abandoned->load()) {
        lease->Reset();
        return;
      }
      std::shared_ptr<Response> res;
      int failed = 0;
      try {
        res = std::make_shared<Response>();
        Context c(std::move(*pending));
        self->shared_.engine->Serve(c);
        *res = std::move(c.Res());
      } catch (const std::bad_alloc&) {
        failed = 503;  // out of memory: this request fails, the next may not
      } catch (...) {
        failed = 500;
      }
      lease->Reset();
      try {
        if (failed != 0) res = std::make_shared<Response>(FailureAnswer(failed, api));
        asio::post(self->socket_.get_executor(), [self, res] {
          self->Guarded([&] {
            self->StopWatching();
            self->WriteResponse(std::move(*res));
          });
        });
      } catch (...) {
        // No memory even for the answer: the write deadline ends the connection.
      }
    };
    if (!shared_.pool->Submit(std::move(task))) {
      pending->body.clear();
      lease->Reset();
      Context c(std::move(*pending));
      shared_.engine->Refuse(c, 503, "503 Service Unavailable");
      keep_alive_ = false;
      return WriteResponse(std::move(c.Res()));
    }
    WatchForClose(std::move(abandoned));
  }

  // While the handler's answer is awaited: notices the client closing the
  // connection, marks the request abandoned and closes our side. Bytes of a
  // next request (pipelined) end the watch; they are read after the answer.
  void WatchForClose(std::shared_ptr<std::atomic<bool>> abandoned) {
    if (closed_) return;
    watching_ = true;
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), abandoned](beast::error_code ec) {
      if (ec || !self->watching_ || self->closed_) return;
      self->Guarded([&] {
        char byte;
        beast::error_code peek_ec;
        std::size_t n = self->socket_.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, peek_ec);
        if (peek_ec == asio::error::would_block || peek_ec == asio::error::try_again) {
          return self->WatchForClose(abandoned);
        }
        if (!peek_ec && n > 0) {
          self->watching_ = false;
          return;
        }
        abandoned->store(true);
        self->watching_ = false;
        self->CloseNow();
      });
    });
  }

  void StopWatching() {
    if (!watching_) return;
    watching_ = false;
    beast::error_code ignored;
    socket_.cancel(ignored);
  }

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
    if (int status = UncarriableHeader(res)) {
      return SendError(status, status == 414 ? std::string(kURITooLongText) : "500 Internal Server Error");
    }
    // A target too long to redirect ends its connection like one too long to read.
    if (res.status == 414) keep_alive_ = false;
    const bool no_body = NoBodyStatus(res.status);
    if (!res.file && !no_body && !res.body.empty()) {
      bool has_type = std::any_of(res.headers.begin(), res.headers.end(),
                                  [](const auto& kv) { return beast::iequals(kv.first, "Content-Type"); });
      if (!has_type) res.headers.emplace_back("Content-Type", DetectContentType(res.body));
    }
    std::uint64_t length = res.body.size();
    if (res.file) {
      length = 0;
      for (const auto& seg : res.file_segments) length += seg.text.size() + seg.length;
    }
    auto head = BuildHeader(res, length, !no_body);
    if (is_head_ || no_body) {
      auto m = std::make_shared<http::response<http::empty_body>>(std::move(head));
      return Send(std::move(m));
    }
#if defined(__linux__)  // file answers straight from the page cache with sendfile(2)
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
    http::async_write(socket_, *m, [self = shared_from_this(), m](beast::error_code ec, std::size_t) {
      if (ec) return self->CloseNow();
      self->Guarded([&] {
        if (!self->keep_alive_) return self->Drain();
        self->ReadRequest();
      });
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
    if (!segments_.empty()) {
      pending_ += segments_[0].text;
      file_offset_ = static_cast<off_t>(segments_[0].offset);
      file_left_ = segments_[0].length;
    } else {
      file_left_ = 0;
    }
    if (!socket_.native_non_blocking()) socket_.native_non_blocking(true, ec);
    if (ec) return CloseNow();
    PumpFile();
  }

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
      socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->CloseNow();
        self->Guarded([&] { self->PumpFile(); });
      });
      return;
    }
  }
#endif

  // Whether the request being read, however far it got, is for an API route:
  // its target as the parser kept it, else as the start line begins in the
  // buffer (a target too long to be kept).
  bool TargetIsApi() {
    if (api_route_) return true;
    if (parser_ && !parser_->Message().target.empty()) return IsApiPath(parser_->Message().target);
    std::string_view start(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    std::size_t space = start.find(' ');
    if (space == std::string_view::npos) return false;
    return IsApiPath(start.substr(space + 1, 64));
  }

  // Answers a request that cannot be handled, then ends the connection.
  void SendError(int status, const std::string& text) {
    if (closed_) return;
    keep_alive_ = false;
    SetDeadline(Clock::now() + shared_.settings.write_timeout);
    auto m = std::make_shared<http::response<http::string_body>>();
    m->result(static_cast<unsigned>(status));
    m->version(11);
    m->set(http::field::date, FormatHTTPDate(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    if (!RefusalText(status).empty() && TargetIsApi()) {
      m->set(http::field::content_type, std::string(kJSONContentType));
      m->body() = RefusalEnvelope(status);
    } else {
      m->set(http::field::content_type, "text/plain; charset=utf-8");
      m->body() = text;
    }
    m->prepare_payload();
    Send(std::move(m));
  }

  // Closes our side for writing and reads what the client still sends for a
  // short while, so that our last answer is not lost to a reset.
  void Drain() {
    if (closed_) return;
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    SetDeadline(Clock::now() + kDrainTime);
    DrainSome();
  }

  void DrainSome() {
    if (drain_buf_.empty()) drain_buf_.resize(16 * 1024);
    socket_.async_read_some(asio::buffer(drain_buf_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kDrainLimit) return self->CloseNow();
      self->Guarded([&] { self->DrainSome(); });
    });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  const Shared& shared_;
  beast::flat_buffer buffer_{kMaxReadBufferBytes};
  std::optional<RequestParser> parser_;
  // Bytes of the request's header and of its body's framing (chunk lines,
  // extensions, trailers), held to the header's bound.
  std::size_t framing_bytes_ = 0;
  bool send_continue_ = false;
  // A handler runs for this connection and its closing is watched for.
  bool watching_ = false;
  // The request being answered is for an API route (refusals are envelopes).
  bool api_route_ = false;
  bool waiting_for_room_ = false;
  std::uint64_t room_ticket_ = 0;
  std::uint64_t room_round_ = 0;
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
  std::shared_ptr<platform::OpenFile> file_;
  std::vector<FileSegment> segments_;
  std::size_t segment_ = 0;
  std::string pending_;
  std::size_t pending_sent_ = 0;
  off_t file_offset_ = 0;
  std::uint64_t file_left_ = 0;
#endif
};

}  // namespace

struct Server::Impl {
  explicit Impl(const ServerSettings& settings)
      : pool(settings.max_handler_threads, settings.max_queued_handlers) {}

  // Outlives the loops: sessions destroyed with them give their room back.
  std::unique_ptr<BodyBudget> budget;
  // Declared next so that it is destroyed after the rest: sessions and
  // handlers pending in it refer to the members below only while it runs.
  asio::io_context io;
  // One event loop per thread, each with its own share of the connections:
  // no lock or hand-over between threads on the way of a request. `io`, which
  // also accepts, is the first of them.
  std::vector<std::unique_ptr<asio::io_context>> more_io;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::size_t next_loop = 0;
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  // Before the pool: tasks still running while the pool drains read them.
  Shared shared{};
  WorkerPool pool;
  std::vector<std::thread> threads;
  std::atomic<bool> stopped{false};

  void Accept() {
    std::size_t loop = next_loop++ % (more_io.size() + 1);
    asio::io_context& target = loop == 0 ? io : *more_io[loop - 1];
    acceptor.async_accept(target.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors or similar: wait a moment instead of spinning;
        // the connections already open are served meanwhile.
        retry.expires_after(kAcceptBackoff);
        retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) Accept();
        });
        return;
      }
      try {
        std::make_shared<Session>(std::move(socket), shared)->Start();
      } catch (...) {
        // No memory for one more connection: it is closed with its socket.
      }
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

  // Runs one event loop until it is stopped. A throw that escaped a
  // connection's own guard ends only that step; the loop goes on.
  static void RunLoop(asio::io_context& loop) {
    for (;;) {
      try {
        loop.run();
        return;
      } catch (...) {
      }
    }
  }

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
    // Sessions queued for room belong to the loops: let go of them first.
    if (budget) budget->DropWaiters();
    io.restart();
    io.poll();
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

Result<std::unique_ptr<Server>> Server::Listen(const Engine& engine, const ServerSettings& settings) {
  const std::string& addr = settings.addr;
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return Status::Error("listen tcp " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon);
  std::string port_text = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  if (!port_text.empty()) {
    bool digits = std::all_of(port_text.begin(), port_text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!digits || port_text.size() > 5 || (port = std::stoul(port_text)) > 65535) {
      return Status::Error("listen tcp: address " + port_text + ": invalid port");
    }
  }

  auto impl = std::make_unique<Impl>(settings);
  // Small bodies keep a share of the budget: up to an eighth of it.
  const std::size_t reserve = std::min(kSmallBodyReserve, settings.body_bytes_in_flight / 8);
  impl->budget = std::make_unique<BodyBudget>(settings.body_bytes_in_flight, std::min(kSmallBodyBytes, reserve), reserve);
  impl->shared = Shared{&engine, settings, &impl->pool, impl->budget.get()};
  beast::error_code ec;
  auto bind_to = [&](const tcp::endpoint& ep, bool dual_stack) {
    impl->acceptor.close(ec);
    impl->acceptor.open(ep.protocol(), ec);
    if (ec) return;
    if (dual_stack) impl->acceptor.set_option(asio::ip::v6_only(false), ec);
    platform::SetListenOptions(impl->acceptor, ec);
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
    if (parse_ec) return Status::Error("listen tcp " + addr + ": invalid address " + host);
    bind_to(tcp::endpoint(address, static_cast<unsigned short>(port)), false);
  }
  if (ec) return Status::Error("listen tcp " + addr + ": bind: " + platform::BindFailureText(ec));
  impl->MakeLoops(std::max(1u, std::thread::hardware_concurrency()));
  impl->Accept();
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::Port() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void Server::Start() {
  impl_->threads.emplace_back([this] { Impl::RunLoop(impl_->io); });
  for (auto& loop : impl_->more_io) {
    impl_->threads.emplace_back([l = loop.get()] { Impl::RunLoop(*l); });
  }
}

void Server::Run() {
  for (auto& loop : impl_->more_io) {
    impl_->threads.emplace_back([l = loop.get()] { Impl::RunLoop(*l); });
  }
  Impl::RunLoop(impl_->io);
}

void Server::Stop() {
  if (impl_->stopped.exchange(true)) return;
  impl_->StopLoops();
  for (auto& t : impl_->threads) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
}

Status ListenAndServe(const Engine& engine, const ServerSettings& settings) {
  auto server = Server::Listen(engine, settings);
  if (!server.ok()) return server.status();
  (*server)->Run();
  return Status::Error("serve: stopped");
}

}  // namespace tavlib::net::http_server
