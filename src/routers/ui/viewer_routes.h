#pragma once

#include <string>

#include "tavlib/net/http_server/engine.h"

namespace routers::ui {

// Where the viewer lives: the page at kViewerPrefix + "/", its files below it.
inline constexpr std::string_view kViewerPrefix = "/ui";
// The page's default identity (tenant and shop), below the prefix.
inline constexpr std::string_view kIdentityFile = "identity.json";
// The service's zone and calendar day, below the prefix.
inline constexpr std::string_view kClockFile = "clock.json";

// GET and HEAD routes of the viewer's page, its files and its identity answer. The
// folder path without its "/" redirects through the engine's trailing-slash rule.
void AddViewerRoutes(tavlib::net::http_server::Engine& e);

// The media type a viewer file is served with, by its extension.
std::string ViewerContentType(std::string_view name);

}  // namespace routers::ui
