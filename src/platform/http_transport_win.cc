// The process's HTTP transport on WinHTTP.
#include "platform/http_transport.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/win_text.h"

namespace platform {

namespace {

using base::Result;
using base::Status;
using Clock = std::chrono::steady_clock;

class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// The library's text for a failure code, in the forms a reader of the log
// recognises for the common cases.
std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "operation timed out";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "couldn't connect to server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "couldn't resolve host name";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection reset";
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "URL using bad/illegal format or missing URL";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "Maximum (10) redirects followed";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "SSL peer certificate or SSH remote key was not OK";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "weird server reply";
  }
  return "WinHTTP error " + std::to_string(code);
}

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` taken relative to `base` (both absolute http(s) URLs once done).
std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location) {
  auto scheme_end = location.find(L"://");
  if (scheme_end != std::wstring::npos && location.find_first_of(L"/?#") > scheme_end) return location;
  auto origin_end = base.find(L'/', base.find(L"://") + 3);
  std::wstring origin = origin_end == std::wstring::npos ? base : base.substr(0, origin_end);
  if (location.rfind(L"//", 0) == 0) return base.substr(0, base.find(L"://") + 1) + location;
  if (!location.empty() && location[0] == L'/') return origin + location;
  std::wstring path = origin_end == std::wstring::npos ? L"/" : base.substr(origin_end);
  path = path.substr(0, path.find_first_of(L"?#"));
  if (location.empty()) return origin + path;
  if (location[0] == L'?') return origin + path + location;
  return origin + path.substr(0, path.rfind(L'/') + 1) + location;
}

class WinHttpTransport : public Transport {
 public:
  Result<TransportResponse> RoundTrip(const TransportRequest& req) override {
    // Without a bound on the whole exchange only a stall ends it: each wait
    // of the library is then bounded by stall_seconds (0: unbounded).
    const bool bounded = req.timeout_seconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(req.timeout_seconds);
    auto fail_text = [&](const std::string& text) {
      return Status::Error(req.method + " \"" + req.url + "\": " + text);
    };
    auto fail = [&](DWORD code) { return fail_text(ErrorText(code)); };
    auto last = [&] { return fail(GetLastError()); };
    // Whatever is left of the one bound on the whole exchange, at least 1 ms.
    auto remaining_ms = [&]() -> int {
      if (!bounded) return static_cast<int>(req.stall_seconds * 1000);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      return left < 1 ? 1 : static_cast<int>(left);
    };

    // Redirects are followed here rather than by the library: its own
    // following does not honour the limit everywhere, and each hop must stay
    // inside the one bound on the whole exchange.
    std::wstring url = Utf8ToWide(req.url);
    std::string method_text = req.method;
    std::optional<std::string> body = req.body;
    for (int hop = 0;; ++hop) {
      if (bounded && Clock::now() >= deadline) return fail(ERROR_WINHTTP_TIMEOUT);
      URL_COMPONENTS parts{};
      parts.dwStructSize = sizeof parts;
      parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
      if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail(ERROR_WINHTTP_INVALID_URL);
      if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
      if (req.https_only && parts.nScheme != INTERNET_SCHEME_HTTPS) return fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
      std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
      std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
      path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
      if (auto hash = path.find(L'#'); hash != std::wstring::npos) path.resize(hash);
      if (path.empty()) path = L"/";

      // Straight to the host, no proxy; no User-Agent of the library's own.
      Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session) return last();
      int t = remaining_ms();
      if (!WinHttpSetTimeouts(session.get(), t, t, t, t)) return last();
      Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
      if (!connection) return last();
      DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
      std::wstring method = Utf8ToWide(method_text);
      Handle request(WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), L"HTTP/1.1",
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
      if (!request) return last();

      // A connection for this exchange alone; redirects come back to us.
      DWORD features = WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_REDIRECTS;
      WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

      std::wstring headers;
      for (const auto& [name, value] : req.headers) headers += Utf8ToWide(name + ": " + value) + L"\r\n";
      if (!headers.empty() && !WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(-1),
                                                        WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return last();

      // A POST always states its length, an empty one included.
      const bool with_body = body.has_value() || method_text == "POST";
      LPVOID data = body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
      DWORD size = body ? static_cast<DWORD>(body->size()) : 0;
      if (with_body && !body) {
        std::wstring zero = L"Content-Length: 0\r\n";
        WinHttpAddRequestHeaders(request.get(), zero.c_str(), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
      }
      if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0)) return last();
      if (!WinHttpReceiveResponse(request.get(), nullptr)) return last();

      DWORD status = 0;
      DWORD status_size = sizeof status;
      if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
        return last();

      if (IsRedirect(status)) {
        DWORD location_size = 0;
        WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &location_size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && location_size > 0) {
          std::wstring location(location_size / sizeof(wchar_t) + 1, L'\0');
          DWORD got = static_cast<DWORD>(location.size() * sizeof(wchar_t));
          if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                   location.data(), &got, WINHTTP_NO_HEADER_INDEX))
            return last();
          location.resize(got / sizeof(wchar_t));
          if (hop == 10) return fail_text("Maximum (10) redirects followed");
          url = ResolveLocation(url, location);
          // The other side asks for the new place to be fetched: after 303
          // always, after 301 and 302 when the original was a POST.
          if (status == 303 || ((status == 301 || status == 302) && method_text == "POST")) {
            method_text = "GET";
            body.reset();
          }
          continue;
        }
      }

      TransportResponse res;
      res.status = static_cast<int>(status);
      if (req.wants_body && !req.wants_body(res.status)) return res;

      for (;;) {
        if (bounded && Clock::now() >= deadline) return fail(ERROR_WINHTTP_TIMEOUT);
        int left = remaining_ms();
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
        DWORD avail = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &avail)) return last();
        if (avail == 0) break;
        size_t at = res.body.size();
        if (avail > req.max_answer_bytes - at) return fail_text(AnswerTooLargeText(req.max_answer_bytes));
        res.body.resize(at + avail);
        DWORD got = 0;
        if (!WinHttpReadData(request.get(), res.body.data() + at, avail, &got)) return last();
        res.body.resize(at + got);
        if (got == 0) break;
      }
      return res;
    }
  }
};

}  // namespace

void InitTransport() {}

Transport& DefaultTransport() {
  // Never destroyed: the error reports' sender thread may still be in an
  // exchange while the process's statics are torn down at exit.
  static WinHttpTransport* transport = new WinHttpTransport;
  return *transport;
}

}  // namespace platform
