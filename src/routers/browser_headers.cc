/*
 * Adds a protective header by request path, one for the viewer's pages and one for stored images,
 * then passes every request on.
 */
#include "routers/browser_headers.h"

#include <string>
#include <string_view>

#include "routers/ui/viewer_routes.h"
#include "service/image_store/image_store.h"

namespace routers {

namespace {

// With the closing slash, paths below the images directory match but the bare directory path does
// not.
const std::string kImagesPrefix = std::string(service::image_store::kImagesURLPath) + "/";

// Matches whole path segments: "/a" covers "/a" and "/a/b" but not "/ab". The prefix must not be
// empty, since its last character is read.
bool Under(const std::string& path, std::string_view prefix) {
  return path.compare(0, prefix.size(), prefix) == 0 &&
         (path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/');
}

}  // namespace

tavlib::net::http_server::Middleware BrowserHeaders() {
  return [](tavlib::net::http_server::Context& c, const std::function<void()>& next) {
    // Both headers are set before next(), so they are in place when a later handler writes its
    // answer.
    if (Under(c.Path(), ui::kViewerPrefix)) c.SetHeader("Referrer-Policy", "no-referrer");
    if (Under(c.Path(), kImagesPrefix)) c.SetHeader("X-Content-Type-Options", "nosniff");
    next();
  };
}

}  // namespace routers
