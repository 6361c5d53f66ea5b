/*
 * Runs a small HTTP server on the loopback address that stores each request and answers it from
 * tables filled by the test. One background thread runs the io_context: Accept makes a Session for
 * each connection, and the Session repeats read, Record and write until the connection ends. Test
 * threads share the requests and answer tables with that thread under mu, and Record signals cv to
 * wake WaitForRequests.
 */
#include "support/fake_cloud.h"

#include <strings.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <optional>

namespace support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  return "";
}

// Tells a header sent with an empty value from one not sent, which Header cannot.
bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return true;
  return false;
}

struct FakeCloud::Impl {
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::thread thread;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<RecordedRequest> requests;            // guarded by mu
  std::map<std::string, CannedAnswer> answers;      // guarded by mu
  std::map<std::string, std::deque<CannedAnswer>> once;  // guarded by mu
  CannedAnswer fallback{404, {{"Content-Type", "text/plain; charset=utf-8"}}, "404 page not found", {}};

  // Picks the one-time answer first, then the standing one, then the fallback: with A and B queued
  // and C standing, four requests get A, B, C, C. The request is stored before its answer is sent,
  // so a client that has its answer will find the request in Requests().
  CannedAnswer Record(RecordedRequest req) {
    std::lock_guard<std::mutex> lock(mu);
    CannedAnswer a = fallback;
    auto q = once.find(req.path);
    if (q != once.end() && !q->second.empty()) {
      a = q->second.front();
      q->second.pop_front();
    } else if (auto it = answers.find(req.path); it != answers.end()) {
      a = it->second;
    }
    requests.push_back(std::move(req));
    cv.notify_all();
    return a;
  }

  void Accept();
};

namespace {

// Each pending operation holds a shared_ptr to the session, so it lives as long as one is
// outstanding and goes away when a handler starts no other.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, FakeCloud::Impl* owner)
      : stream_(std::move(socket)), timer_(stream_.get_executor()), owner_(owner) {}

  void Start() { Read(); }

 private:
  void Read() {
    // A parser serves a single message, so each request gets a new one. buffer_ is kept, since it
    // may already hold the start of the next request.
    parser_.emplace();
    // Raises the body limit to 512 MiB, as Beast's default of 1 MiB for requests would refuse
    // large uploads.
    parser_->body_limit(512u << 20);
    parser_->header_limit(1u << 20);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) return;  // closed by the client, or a malformed request
    auto& msg = parser_->get();
    RecordedRequest rec;
    rec.method = std::string(msg.method_string());
    rec.target = std::string(msg.target());
    auto qpos = rec.target.find('?');
    // For "/a?b=1" the path is "/a" and the query "b=1"; without a '?', substr with npos takes the
    // whole target.
    rec.path = rec.target.substr(0, qpos);
    rec.query = qpos == std::string::npos ? "" : rec.target.substr(qpos + 1);
    for (const auto& f : msg) rec.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    rec.body = msg.body();
    keep_alive_ = msg.keep_alive();
    answer_ = owner_->Record(std::move(rec));
    if (answer_.delay.count() > 0) {
      // A timer instead of a sleep, because the one server thread must go on serving other
      // connections.
      timer_.expires_after(answer_.delay);
      timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->Write();
      });
    } else {
      Write();
    }
  }

  void Write() {
    res_ = {};
    res_.version(11);
    res_.result(static_cast<unsigned>(answer_.status));
    // insert keeps repeated names, where set would leave the last one alone.
    for (const auto& [k, v] : answer_.headers) res_.insert(k, v);
    res_.body() = answer_.body;
    res_.keep_alive(keep_alive_);
    // Derives Content-Length from the body, so it has to follow the body's assignment. res_ is a
    // member because async_write needs it until the handler runs.
    res_.prepare_payload();
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      if (!self->keep_alive_) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->Read();
    });
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  FakeCloud::Impl* owner_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  CannedAnswer answer_;
  bool keep_alive_ = false;
};

}  // namespace

void FakeCloud::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // An error ends the accept chain, as no new accept is started.
    if (ec) return;
    std::make_shared<Session>(std::move(socket), this)->Start();
    Accept();
  });
}

FakeCloud::FakeCloud() : impl_(std::make_unique<Impl>()) {
  // Port 0 lets the system choose, so the number can be read only after bind. The first accept is
  // queued before the thread starts, since run() returns at once when there is no work.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

FakeCloud::~FakeCloud() {
  // stop() abandons waiting delays and open connections. The join must come before impl_ is freed,
  // as the thread uses it.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeCloud::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeCloud::Answer(const std::string& path, CannedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->answers[path] = std::move(answer);
}

void FakeCloud::AnswerOnce(const std::string& path, CannedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->once[path].push_back(std::move(answer));
}

void FakeCloud::SetDefaultAnswer(CannedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fallback = std::move(answer);
}

std::vector<RecordedRequest> FakeCloud::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeCloud::RequestsTo(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->requests)
    if (r.path == path) out.push_back(r);
  return out;
}

bool FakeCloud::WaitForRequests(const std::string& path, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  // Counts from the server's start, so requests that came before the call count too and may end
  // the wait at once.
  return impl_->cv.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const auto& r : impl_->requests)
      if (r.path == path) ++n;
    return n >= count;
  });
}

std::string FakeCloud::Envelope(const std::string& result_data_json, int code, const std::string& result_code) {
  // The data is pasted in as it stands and must be valid JSON, such as null or {}; result_code is
  // not escaped.
  return "{\"code\":" + std::to_string(code) + ",\"data\":{\"resultCode\":\"" + result_code +
         "\",\"resultData\":" + result_data_json + "},\"msg\":\"ok\"}";
}

}  // namespace support
