#pragma once

#include <string>
#include <string_view>

#include "platform/served_folder.h"
#include "tavlib/net/http_server/context.h"

namespace tavlib::net::http_server {

// Answers a GET or HEAD for `rel` (the decoded request path below the route's
// prefix, starting with "/") from `folder`: the cleaned path never leaves
// it; nothing there (or a folder with an empty path) answers 404 with an empty
// body, a lookup that failed otherwise (out of memory or descriptors, a read
// error) 500 "500 Internal Server Error"; files honour conditional and range requests; folders redirect to their
// "/" form and show their index.html or a listing. Without `list_folders`
// every folder answers 404 as if it were not there. A non-empty
// `file_cache_control` goes with every file answer as Cache-Control.
void ServeFiles(Context& c, const platform::ServedFolder& folder, std::string_view rel, bool list_folders = true,
                std::string_view file_cache_control = {});

}  // namespace tavlib::net::http_server
