#include "routers/ui/viewer_routes.h"

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "pkg/common/identity.h"
#include "routers/ui/viewer_files.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/net/http_server/content_type.h"

namespace routers::ui {

namespace {

namespace http_server = tavlib::net::http_server;

// The page loads only what it carries and talks only to this service; the
// images come from the same origin (/images).
constexpr std::string_view kPagePolicy =
    "default-src 'self'; img-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Every answer of the viewer is revalidated, so a new program version shows
// its own page at once.
void SetCommonHeaders(http_server::Context& c, std::string_view type) {
  c.SetHeader("Content-Type", type);
  c.SetHeader("Cache-Control", "no-cache");
  c.SetHeader("X-Content-Type-Options", "nosniff");
}

// The gzip form of a text file, made once at start-up; empty when zlib fails
// (the file then goes out as it is).
std::string Gzip(std::string_view bytes) {
  z_stream z{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

bool IsText(std::string_view type) {
  return type.rfind("text/", 0) == 0 || type.find("javascript") != std::string_view::npos ||
         type.find("svg") != std::string_view::npos || type.find("json") != std::string_view::npos;
}

// Whether the request's Accept-Encoding takes gzip (a q of 0 refuses it).
bool AcceptsGzip(const std::string& accept) {
  size_t at = accept.find("gzip");
  if (at == std::string::npos) return false;
  const size_t end = accept.find(',', at);
  const std::string_view item = std::string_view(accept).substr(at, end == std::string::npos ? std::string::npos : end - at);
  const size_t q = item.find("q=");
  if (q == std::string_view::npos) return true;
  const std::string_view value = item.substr(q + 2);
  return !(value.rfind("0", 0) == 0 && value.find_first_not_of("0. ") == std::string_view::npos);
}

void ServeIdentity(http_server::Context& c) {
  // The two identity values only: cloud addresses and secrets stay in the service.
  nlohmann::ordered_json body = {{"tenantId", pkg::common::CurTenantIDStr}, {"shopCode", pkg::common::CurShopCode}};
  SetCommonHeaders(c, "application/json; charset=utf-8");
  c.JSON(200, body);
}

// The service's own clock as the page needs it: the zone its stored times are
// written in and its calendar day, which the browser's may differ from.
void ServeClock(http_server::Context& c) {
  const tavlib::common::utils::Time now = tavlib::common::utils::Now();
  const std::string stored = tavlib::common::utils::FormatStoredTime(now);
  const size_t sign = stored.find_last_of("+-");
  const std::string offset = sign == std::string::npos ? "+00:00" : stored.substr(sign);
  nlohmann::ordered_json body = {{"zone", "UTC" + offset},
                                 {"offset", offset},
                                 {"today", tavlib::common::utils::DatetimeToString(now, "date")},
                                 {"now", tavlib::common::utils::DatetimeToString(now, "datetime")}};
  SetCommonHeaders(c, "application/json; charset=utf-8");
  c.JSON(200, body);
}

}  // namespace

std::string ViewerContentType(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string type = dot == std::string_view::npos ? "" : http_server::TypeByExtension(name.substr(dot));
  return type.empty() ? "application/octet-stream" : type;
}

void AddViewerRoutes(http_server::Engine& e) {
  const std::string prefix(kViewerPrefix);
  for (const EmbeddedFile& f : ViewerFiles()) {
    const bool page = f.name == "index.html";
    const std::string path = prefix + "/" + (page ? "" : std::string(f.name));
    const std::string type = ViewerContentType(f.name);
    auto gz = std::make_shared<const std::string>(IsText(type) ? Gzip(f.bytes) : std::string());
    http_server::Handler serve = [f, page, type, gz](http_server::Context& c) {
      SetCommonHeaders(c, type);
      if (page) c.SetHeader("Content-Security-Policy", kPagePolicy);
      if (gz->empty() || gz->size() >= f.bytes.size()) {
        c.Write(200, "", f.bytes);
        return;
      }
      c.SetHeader("Vary", "Accept-Encoding");
      if (!AcceptsGzip(c.Header("Accept-Encoding"))) {
        c.Write(200, "", f.bytes);
        return;
      }
      c.SetHeader("Content-Encoding", "gzip");
      c.Write(200, "", *gz);
    };
    e.Handle("GET", path, serve);
    e.Handle("HEAD", path, serve);
  }
  const std::string identity = prefix + "/" + std::string(kIdentityFile);
  e.Handle("GET", identity, ServeIdentity);
  e.Handle("HEAD", identity, ServeIdentity);
  const std::string clock = prefix + "/" + std::string(kClockFile);
  e.Handle("GET", clock, ServeClock);
  e.Handle("HEAD", clock, ServeClock);
}

}  // namespace routers::ui
