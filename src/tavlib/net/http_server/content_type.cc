/*
 * Chooses a media type from a file extension through a fixed table, or from the leading bytes of
 * the content. The content check tries HTML tags and XML past any leading whitespace, then
 * signatures at the very first byte, and last searches for control bytes to tell text from binary.
 * The first match wins, so the text fallback has to stay at the end.
 */
#include "tavlib/net/http_server/content_type.h"

#include <array>
#include <utility>

namespace tavlib::net::http_server {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

bool StartsWith(std::string_view data, std::string_view prefix) { return data.substr(0, prefix.size()) == prefix; }

// An HTML opening tag, matched without regard to case and followed by a space or ">".
bool MatchesHtmlTag(std::string_view data, std::string_view tag) {
  // One byte beyond the tag is required, because the terminator is read after the loop.
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    char d = data[i];
    // Only letters of the tag are folded; "<", "!" and digits must match exactly.
    if (tag[i] >= 'A' && tag[i] <= 'Z') d = Upper(d);
    if (d != tag[i]) return false;
  }
  // The terminator keeps short tags from matching longer ones: "<body>" fails "<B" because "o"
  // follows, and goes on to match "<BODY".
  char next = data[tag.size()];
  return next == ' ' || next == '>';
}

}  // namespace

std::string TypeByExtension(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  }};
  // The table keys are lower case and include the dot, so ".JPG" is found while "jpg" gives "".
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto& [e, type] : kTypes) {
    if (e == lower) return std::string(type);
  }
  return "";
}

std::string DetectContentType(std::string_view data) {
  data = data.substr(0, 512);
  size_t first = 0;
  while (first < data.size() && IsWhitespace(static_cast<unsigned char>(data[first]))) ++first;
  // Empty when the data is empty or all whitespace; no tag matches then, and the result is plain
  // text unless a signature applies.
  std::string_view rest = data.substr(first);

  static constexpr std::array<std::string_view, 17> kHtmlTags{
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (auto tag : kHtmlTags) {
    if (MatchesHtmlTag(rest, tag)) return "text/html; charset=utf-8";
  }
  if (StartsWith(rest, "<?xml")) return "text/xml; charset=utf-8";
  if (StartsWith(data, "%PDF-")) return "application/pdf";
  if (StartsWith(data, "%!PS-Adobe-")) return "application/postscript";
  if (StartsWith(data, "\xFE\xFF")) return "text/plain; charset=utf-16be";
  if (StartsWith(data, "\xFF\xFE")) return "text/plain; charset=utf-16le";
  if (StartsWith(data, "\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
  // The length is explicit because the signature starts with a zero byte: built from the bare
  // literal, the view would be empty and match all data.
  if (StartsWith(data, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  if (StartsWith(data, std::string_view("\x00\x00\x02\x00", 4))) return "image/x-icon";
  if (StartsWith(data, "BM")) return "image/bmp";
  if (StartsWith(data, "GIF87a") || StartsWith(data, "GIF89a")) return "image/gif";
  // The size test comes first since substr(8, 6) throws on data shorter than 8 bytes. Bytes 4 to 7
  // are the RIFF size and may hold anything.
  if (data.size() >= 14 && StartsWith(data, "RIFF") && data.substr(8, 6) == "WEBPVP") return "image/webp";
  if (StartsWith(data, "\x89PNG\x0D\x0A\x1A\x0A")) return "image/png";
  if (StartsWith(data, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(data, std::string_view("\x00\x61\x73\x6D", 4))) return "application/wasm";
  if (StartsWith(data, "\x1F\x8B\x08")) return "application/x-gzip";
  if (StartsWith(data, "PK\x03\x04")) return "application/zip";
  if (StartsWith(data, "Rar!\x1A\x07")) return "application/x-rar-compressed";

  // Tab, line feed, form feed, carriage return and escape (0x1B) are let through as text. The byte
  // is unsigned so that values from 0x80 up, as in UTF-8, compare as large numbers and also count
  // as text instead of falling under 0x08.
  for (unsigned char b : rest) {
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace tavlib::net::http_server
