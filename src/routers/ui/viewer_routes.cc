#include "routers/ui/viewer_routes.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/common/identity.h"
#include "routers/ui/viewer_files.h"
#include "tavlib/net/engine/content_type.h"

namespace routers::ui {

namespace {

namespace engine = tavlib::net::engine;

// The page loads only what it carries and talks only to this service; the
// images come from the same origin (/images).
constexpr std::string_view kPagePolicy =
    "default-src 'self'; img-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Every answer of the viewer is revalidated, so a new program version shows
// its own page at once.
void SetCommonHeaders(engine::Context& c, std::string_view type) {
  c.SetHeader("Content-Type", type);
  c.SetHeader("Cache-Control", "no-cache");
  c.SetHeader("X-Content-Type-Options", "nosniff");
}

void ServeIdentity(engine::Context& c) {
  // The two identity values only: cloud addresses and secrets stay in the service.
  nlohmann::ordered_json body = {{"tenantId", common::CurTenantIDStr}, {"shopCode", common::CurShopCode}};
  SetCommonHeaders(c, "application/json; charset=utf-8");
  c.JSON(200, body);
}

}  // namespace

std::string ViewerContentType(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string type = dot == std::string_view::npos ? "" : engine::TypeByExtension(name.substr(dot));
  return type.empty() ? "application/octet-stream" : type;
}

void AddViewerRoutes(engine::Engine& e) {
  const std::string prefix(kViewerPrefix);
  for (const EmbeddedFile& f : ViewerFiles()) {
    const bool page = f.name == "index.html";
    const std::string path = prefix + "/" + (page ? "" : std::string(f.name));
    const std::string type = ViewerContentType(f.name);
    engine::Handler serve = [f, page, type](engine::Context& c) {
      SetCommonHeaders(c, type);
      if (page) c.SetHeader("Content-Security-Policy", kPagePolicy);
      c.Write(200, "", f.bytes);
    };
    e.Handle("GET", path, serve);
    e.Handle("HEAD", path, serve);
  }
  const std::string identity = prefix + "/" + std::string(kIdentityFile);
  e.Handle("GET", identity, ServeIdentity);
  e.Handle("HEAD", identity, ServeIdentity);
}

}  // namespace routers::ui
