// The process's HTTP transport on libcurl.
#include "platform/http_transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

using base::Result;
using base::Status;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Exchange {
  CURL* handle = nullptr;
  const TransportRequest* req = nullptr;
  std::string body;
  bool checked = false;   // wants_body asked for this answer
  bool skipped = false;   // the caller did not want this body
  bool too_large = false; // the body ran past max_answer_bytes
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  if (!ex->checked) {
    ex->checked = true;
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    if (ex->req->wants_body && !ex->req->wants_body(static_cast<int>(status))) {
      ex->skipped = true;
      return 0;  // stops the transfer; reported as a write error, which we ignore
    }
  }
  if (size * n > ex->req->max_answer_bytes - ex->body.size()) {
    ex->too_large = true;
    return 0;  // stops the transfer
  }
  ex->body.append(data, size * n);
  return size * n;
}

class CurlTransport : public Transport {
 public:
  Result<TransportResponse> RoundTrip(const TransportRequest& req) override {
    InitTransport();
    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    if (!h) return Status::Error(req.method + " \"" + req.url + "\": cannot create an HTTP handle");
    CURL* c = h.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : req.headers) {
      std::string line = name + ": " + value;
      curl_slist* next = curl_slist_append(headers.get(), line.c_str());
      if (!next) return Status::Error(req.method + " \"" + req.url + "\": out of memory");
      (void)headers.release();
      headers.reset(next);
    }
    // Only the headers we set: no "Accept: */*" of the library's own, and no
    // "Expect: 100-continue" round trip before large bodies.
    for (const char* drop : {"Accept:", "Expect:"}) {
      curl_slist* next = curl_slist_append(headers.get(), drop);
      if (!next) return Status::Error(req.method + " \"" + req.url + "\": out of memory");
      (void)headers.release();
      headers.reset(next);
    }

    Exchange ex;
    ex.handle = c;
    ex.req = &req;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    const char* protocols = req.https_only ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, req.timeout_seconds);
    if (req.stall_seconds > 0) {
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, req.stall_seconds);
    }
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_answer_bytes));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // called from many threads
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    // The library reads the body during the transfer: it must outlive perform.
    static const char kNoBody[] = "";
    if (req.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body ? req.body->size() : 0));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body ? req.body->data() : kNoBody);
    } else if (req.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      if (req.body) {
        // A GET with a body: the library sends it as a POST-style payload
        // under the GET method.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
      }
    } else {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    CURLcode rc = curl_easy_perform(c);
    if (ex.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      return Status::Error(req.method + " \"" + req.url + "\": " + AnswerTooLargeText(req.max_answer_bytes));
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && ex.skipped)) {
      std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      return Status::Error(req.method + " \"" + req.url + "\": " + detail);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    TransportResponse res;
    res.status = static_cast<int>(status);
    if (!ex.skipped) res.body = std::move(ex.body);
    return res;
  }
};

}  // namespace

void InitTransport() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transport& DefaultTransport() {
  // Never destroyed: the error reports' sender thread may still be in an
  // exchange while the process's statics are torn down at exit.
  static CurlTransport* transport = new CurlTransport;
  return *transport;
}

}  // namespace platform
