#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavlib::net::http_server {

// Decodes %XX escapes of a URL path ("+" stays "+"); nullopt on a malformed escape.
std::optional<std::string> UnescapePath(std::string_view s);
// Decodes a query component: %XX escapes and "+" as a space; nullopt when malformed.
std::optional<std::string> UnescapeQuery(std::string_view s);
// Splits "a=1&b=2" into decoded pairs in order; pairs that do not decode are skipped.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw_query);

// Escapes a relative path for an href, the way a URL with only a path prints:
// unreserved bytes and "$&+,/:;=@" stay, the rest become %XX; a first segment
// holding ":" gets "./" in front so that it is not read as a scheme.
std::string EscapeHrefPath(std::string_view path);
// Replaces & < > " ' with entities.
std::string HtmlEscape(std::string_view s);

// Lexical cleaning of a slash path: dot segments resolved, repeated slashes
// merged, never above "/". The result starts with "/" and has no trailing "/"
// (except "/" itself).
std::string CleanPath(std::string_view p);

}  // namespace tavlib::net::http_server
