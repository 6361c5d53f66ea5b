/*
 * Turns a request path into an answer from a served folder: a file, an index page, a listing, a
 * redirect or an error. ServeFiles looks the path up, settles its form by redirects and passes an
 * open file to ServeContent. There the preconditions are judged first, then the ranges, and the
 * result is left in the response as file segments. Helpers record their answer on the Context, so
 * a caller must return once one has answered.
 */
#include "tavlib/net/http_server/file_server.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "tavlib/common/utils/status.h"
#include "tavlib/common/utils/utf8.h"
#include "tavlib/net/http_server/content_type.h"
#include "tavlib/net/http_server/http_date.h"
#include "tavlib/net/http_server/limits.h"
#include "tavlib/net/http_server/url_codec.h"

namespace tavlib::net::http_server {

namespace {

namespace fs = std::filesystem;
using std::chrono::sys_seconds;

// The outcome of one precondition. kNone means the header is absent, unreadable or does not apply;
// it is kept apart from kTrue because only kNone lets the related date header be considered.
enum class Cond { kNone, kTrue, kFalse };

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = tavlib::common::utils::Utf8SequenceLength(s, i);
    // A zero length would also keep i from advancing, so the loop has to end here.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Holds a length where the header has an inclusive end: "bytes=100-199" becomes start 100, length
// 100.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// The last element of a slash path, as path.Base would give it.
std::string BaseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // Trailing slashes are gone by now except for a lone one: "/a/b/" gives "b" and "//" gives "/".
  if (p.empty()) return ".";
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The answer to a lookup or read that failed for a reason other than a
// missing name.
constexpr std::string_view kInternalErrorText = "500 Internal Server Error";

// Drops a Content-Length set earlier, since it would describe another body. Other headers stay,
// such as the Content-Range of a 416.
void PlainError(Context& c, int status, std::string_view msg) {
  c.DeleteHeader("Content-Length");
  c.SetHeader("Content-Type", "text/plain; charset=utf-8");
  c.SetHeader("X-Content-Type-Options", "nosniff");
  c.Write(status, "", std::string(msg) + "\n");
}

// Relative redirects, so they work behind any prefix; the query is kept.
void LocalRedirect(Context& c, std::string target) {
  if (!c.RawQuery().empty()) target += "?" + c.RawQuery();
  // The limit covers the target with its query, as both travel in one field.
  if (target.size() > kMaxFieldBytes) {
    PlainError(c, 414, kURITooLongText);
    return;
  }
  c.SetHeader("Location", target);
  c.Status(301);
}

// A 304 carries no body, so the headers describing one go. Last-Modified stays if it was set.
void NotModified(Context& c) {
  c.DeleteHeader("Content-Type");
  c.DeleteHeader("Content-Length");
  c.DeleteHeader("Content-Encoding");
  c.Status(304);
}

// Finds "*" as a whole list element, with blanks around it ignored; "*a" does not count.
bool HasStarToken(std::string_view list) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (Trim(list.substr(0, comma)) == "*") return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Files carry no entity tag, so only "*" can match one.
Cond CheckIfMatch(const Context& c) {
  std::string v = c.Header("If-Match");
  if (v.empty()) return Cond::kNone;
  return HasStarToken(v) ? Cond::kTrue : Cond::kFalse;
}

// The reverse of If-Match: "*" fails because the file is known to exist, and a list of tags passes
// because none can match.
Cond CheckIfNoneMatch(const Context& c) {
  std::string v = c.Header("If-None-Match");
  if (v.empty()) return Cond::kNone;
  return HasStarToken(v) ? Cond::kFalse : Cond::kTrue;
}

// An unknown file time or an unreadable date counts as no header. Equal times pass; only a later
// change fails.
Cond CheckIfUnmodifiedSince(const Context& c, std::optional<sys_seconds> mod) {
  std::string v = c.Header("If-Unmodified-Since");
  if (v.empty() || !mod) return Cond::kNone;
  auto t = ParseHTTPDate(v);
  if (!t) return Cond::kNone;
  return *mod <= *t ? Cond::kTrue : Cond::kFalse;
}

// kFalse means unchanged since the given date, which callers turn into a 304.
Cond CheckIfModifiedSince(const Context& c, std::optional<sys_seconds> mod) {
  if (c.Method() != "GET" && c.Method() != "HEAD") return Cond::kNone;
  std::string v = c.Header("If-Modified-Since");
  if (v.empty() || !mod) return Cond::kNone;
  auto t = ParseHTTPDate(v);
  if (!t) return Cond::kNone;
  return *mod <= *t ? Cond::kFalse : Cond::kTrue;
}

// Demands equal times, not just an older file. An unknown file time or unreadable date gives
// kFalse, so the client gets the whole file rather than a part that may not fit what it already
// holds.
Cond CheckIfRange(const Context& c, std::optional<sys_seconds> mod) {
  if (c.Method() != "GET" && c.Method() != "HEAD") return Cond::kNone;
  std::string v = c.Header("If-Range");
  if (v.empty()) return Cond::kNone;
  if (v.front() == '"' || v.rfind("W/\"", 0) == 0) return Cond::kFalse;  // no entity tag to match
  if (!mod) return Cond::kFalse;
  auto t = ParseHTTPDate(v);
  return t && *t == *mod ? Cond::kTrue : Cond::kFalse;
}

// Answers the request when a precondition decides it; else gives the Range
// header to honour ("" when none or when If-Range rules it out).
bool CheckPreconditions(Context& c, std::optional<sys_seconds> mod, std::string& range) {
  // If-Unmodified-Since is consulted only when If-Match is absent.
  Cond ch = CheckIfMatch(c);
  if (ch == Cond::kNone) ch = CheckIfUnmodifiedSince(c, mod);
  if (ch == Cond::kFalse) {
    c.Status(412);
    return true;
  }
  // The date in If-Modified-Since counts only without an If-None-Match; a tag list (kTrue)
  // overrides it even where the date alone would give a 304.
  switch (CheckIfNoneMatch(c)) {
    case Cond::kFalse:
      if (c.Method() == "GET" || c.Method() == "HEAD") {
        NotModified(c);
      } else {
        c.Status(412);
      }
      return true;
    case Cond::kNone:
      if (CheckIfModifiedSince(c, mod) == Cond::kFalse) {
        NotModified(c);
        return true;
      }
      break;
    case Cond::kTrue:
      break;
  }
  range = c.Header("Range");
  if (!range.empty() && CheckIfRange(c, mod) == Cond::kFalse) range.clear();
  return false;
}

// Nineteen digits cannot overflow: the largest such number is just under 10^19, while 64 bits
// reach about 1.8 * 10^19. Signs and blanks are refused, and out is untouched on failure.
bool ParseNumber(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  std::uint64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  out = n;
  return true;
}

// kNoOverlap means the ranges were well formed but none could be used. Only then does the 416
// state the file size, and an empty file is let off.
enum class RangeResult { kOk, kInvalid, kNoOverlap };

// Clips ranges to the file and keeps the header's order. For a size of 1000,
// "bytes=0-99,900-2000,-50,5000-" gives 0-99, 900-999 and 950-999; the last one is dropped. No
// header gives kOk with no ranges, which stands for the whole file.
RangeResult ParseRanges(std::string_view header, std::uint64_t size, std::vector<ByteRange>& out) {
  out.clear();
  if (header.empty()) return RangeResult::kOk;
  constexpr std::string_view kPrefix = "bytes=";
  if (header.substr(0, kPrefix.size()) != kPrefix) return RangeResult::kInvalid;
  header.remove_prefix(kPrefix.size());
  bool no_overlap = false;
  while (true) {
    size_t comma = header.find(',');
    std::string part = Trim(header.substr(0, comma));
    if (!part.empty()) {
      size_t dash = part.find('-');
      if (dash == std::string::npos) return RangeResult::kInvalid;
      std::string first = Trim(std::string_view(part).substr(0, dash));
      std::string last = Trim(std::string_view(part).substr(dash + 1));
      ByteRange r;
      if (first.empty()) {
        // A suffix: the last N bytes.
        std::uint64_t n;
        if (!ParseNumber(last, n)) return RangeResult::kInvalid;
        if (n == 0) {
          // The last 0 bytes: nothing that can be sent.
          no_overlap = true;
        } else {
          if (n > size) n = size;
          r.start = size - n;
          r.length = size - r.start;
          out.push_back(r);
        }
      } else {
        std::uint64_t start;
        if (!ParseNumber(first, start)) return RangeResult::kInvalid;
        if (start >= size) {
          no_overlap = true;
        } else {
          r.start = start;
          if (last.empty()) {
            r.length = size - start;
          } else {
            std::uint64_t end;
            if (!ParseNumber(last, end) || start > end) return RangeResult::kInvalid;
            // start < size holds here, so size is at least 1 and size - 1 cannot wrap. The end is
            // inclusive, hence the + 1 in the length.
            if (end >= size) end = size - 1;
            r.length = end - start + 1;
          }
          out.push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  // One usable range is enough; those beyond the end are then dropped silently.
  if (no_overlap && out.empty()) return RangeResult::kNoOverlap;
  return RangeResult::kOk;
}

// Too many ranges, overlapping ones or more bytes than the file are answered
// with the whole file, which costs the client no more.
bool WorthHonouring(std::vector<ByteRange> ranges, std::uint64_t size) {
  if (ranges.size() > kMaxRanges) return false;
  std::uint64_t total = 0;
  for (const auto& r : ranges) total += r.length;
  if (total > size) return false;
  // Sorts a copy, so the caller still sends the parts in the order asked for. Once sorted,
  // comparing neighbours finds any overlap; touching ranges such as 0-99 and 100-199 pass.
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].start < ranges[i - 1].start + ranges[i - 1].length) return false;
  }
  return true;
}

// The end is inclusive: start 100 and length 50 in a file of 1000 give "bytes 100-149/1000".
std::string ContentRange(const ByteRange& r, std::uint64_t size) {
  return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
         std::to_string(size);
}

// Makes 60 random hex digits, two from each of 30 draws, so that the boundary is very unlikely to
// occur in the file's own bytes.
std::string NewBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string b;
  for (int i = 0; i < 30; ++i) {
    unsigned v = rd() & 0xFF;
    b.push_back(kHex[v >> 4]);
    b.push_back(kHex[v & 15]);
  }
  return b;
}

// Shares the file with the response, which keeps it open for the body. Last-Modified is set before
// the preconditions so that a 304 carries it, and the type is settled before the ranges because
// every multipart head repeats it.
void ServeContent(Context& c, std::shared_ptr<platform::OpenFile> file, const std::string& name,
                  std::optional<sys_seconds> mod) {
  if (mod) c.SetHeader("Last-Modified", FormatHTTPDate(*mod));
  std::string range_header;
  if (CheckPreconditions(c, mod, range_header)) return;
  std::uint64_t size = file->Size();

  std::string ctype = c.ResponseHeader("Content-Type");
  // A type set earlier wins, then the extension decides; only an unknown extension costs a read of
  // the first bytes. A failed read gives an empty sample, not an error.
  if (!c.HasResponseHeader("Content-Type")) {
    size_t dot = name.rfind('.');
    ctype = TypeByExtension(dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot));
    if (ctype.empty()) {
      char buf[512];
      auto got = file->ReadAt(0, buf, sizeof buf);
      ctype = DetectContentType(std::string_view(buf, got.ok() ? *got : 0));
    }
    c.SetHeader("Content-Type", ctype);
  }

  std::vector<ByteRange> ranges;
  switch (ParseRanges(range_header, size, ranges)) {
    case RangeResult::kOk:
      break;
    case RangeResult::kNoOverlap:
      if (size == 0) {
        // Some clients send a range with every request; an empty file is simply sent.
        ranges.clear();
        break;
      }
      c.SetHeader("Content-Range", "bytes */" + std::to_string(size));
      PlainError(c, 416, "invalid range: failed to overlap");
      return;
    case RangeResult::kInvalid:
      PlainError(c, 416, "invalid range");
      return;
  }
  // With the ranges cleared, the answer is an ordinary 200.
  if (!WorthHonouring(ranges, size)) ranges.clear();

  Response& res = c.Res();
  res.file = file;
  res.file_segments.clear();
  int status = 200;
  std::uint64_t send_size = size;
  if (ranges.size() == 1) {
    status = 206;
    c.SetHeader("Content-Range", ContentRange(ranges[0], size));
    res.file_segments.push_back({"", ranges[0].start, ranges[0].length});
    send_size = ranges[0].length;
  } else if (ranges.size() > 1) {
    status = 206;
    std::string boundary = NewBoundary();
    send_size = 0;
    bool first = true;
    // The line break before a boundary belongs to the delimiter, so the first head goes without.
    // send_size counts heads as well as data and has to match what FileSegmentsBody sends.
    for (auto& r : ranges) {
      std::string head = first ? "" : "\r\n";
      first = false;
      head += "--" + boundary + "\r\nContent-Range: " + ContentRange(r, size) + "\r\nContent-Type: " + ctype +
              "\r\n\r\n";
      send_size += head.size() + r.length;
      res.file_segments.push_back({std::move(head), r.start, r.length});
    }
    std::string tail = "\r\n--" + boundary + "--\r\n";
    send_size += tail.size();
    // A length of 0 makes this segment text only.
    res.file_segments.push_back({std::move(tail), 0, 0});
    c.SetHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
  } else {
    res.file_segments.push_back({"", 0, size});
  }
  c.SetHeader("Accept-Ranges", "bytes");
  // send_size counts the bytes as stored, so it is not declared when a Content-Encoding is set.
  if (c.ResponseHeader("Content-Encoding").empty()) c.SetHeader("Content-Length", std::to_string(send_size));
  c.Status(status);
}

void ListFolder(Context& c, const platform::ServedFolder& folder, const std::string& name) {
  auto listed = folder.List(name);
  if (!listed.ok()) {
    PlainError(c, 500, "Error reading directory");
    return;
  }
  struct Entry {
    std::string name;
    bool is_dir;
  };
  std::vector<Entry> entries;
  for (platform::FolderEntry& e : *listed) entries.push_back({std::move(e.name), e.is_folder});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::string body = "<pre>\n";
  for (auto& e : entries) {
    // The slash marks a folder and makes its link lead straight to the "/" form, sparing a
    // redirect.
    std::string name = e.is_dir ? e.name + "/" : e.name;
    body += "<a href=\"" + EscapeHrefPath(name) + "\">" + HtmlEscape(name) + "</a>\n";
  }
  body += "</pre>\n";
  c.SetHeader("Content-Type", "text/html; charset=utf-8");
  c.Write(200, "", body);
}

}  // namespace

// Uses two forms of the path: lookups take the cleaned name, while the redirect tests look at
// rel_path as requested, because its trailing slash tells a folder address from a file address.
void ServeFiles(Context& c, const platform::ServedFolder& folder, std::string_view rel, bool list_folders,
                std::string_view file_cache_control) {
  std::string rel_path = rel.empty() || rel.front() != '/' ? "/" + std::string(rel) : std::string(rel);
  // Windows names are UTF-16: a backslash would be a separator, and bytes that
  // are not UTF-8 name no file there (the conversion would fail).
  bool bad_byte = rel_path.find('\0') != std::string::npos ||
                  (fs::path::preferred_separator != '/' &&
                   (rel_path.find('\\') != std::string::npos || !IsUtf8(rel_path)));
  if (bad_byte) {
    c.Status(404);
    return;
  }
  // The cleaned name, relative to the folder ("" for the folder itself).
  const std::string name = CleanPath(rel_path).substr(1);
  // Only files and folders whose real place is inside the folder: no FIFO
  // or device, nothing a link leads to elsewhere. A lookup that failed for
  // another reason (out of memory or descriptors) is no sign the name is
  // missing: a server error, which the client may try again.
  tavlib::common::utils::Result<std::optional<platform::FoundEntry>> looked_up = folder.Find(name);
  if (!looked_up.ok()) {
    PlainError(c, 500, kInternalErrorText);
    return;
  }
  std::optional<platform::FoundEntry>& found = *looked_up;
  if (!found) {
    c.Status(404);
    return;
  }
  // Comes after the lookup, so a missing index.html answers 404 instead of redirecting. The folder
  // branch serves the index directly, so the redirect does not loop.
  if (EndsWith(rel_path, "/index.html")) {
    LocalRedirect(c, "./");
    return;
  }
  if (found->is_folder) {
    if (!list_folders) {
      c.Status(404);
      return;
    }
    // "/docs/a" is sent to "a/", which resolves to "/docs/a/". Without the slash, relative links
    // in the page would resolve against the parent.
    if (rel_path.back() != '/') {
      LocalRedirect(c, BaseName(rel_path) + "/");
      return;
    }
    tavlib::common::utils::Result<std::optional<platform::FoundEntry>> index_lookup =
        folder.Find(name.empty() ? "index.html" : name + "/index.html");
    if (!index_lookup.ok()) {
      PlainError(c, 500, kInternalErrorText);
      return;
    }
    std::optional<platform::FoundEntry>& index = *index_lookup;
    // A folder that happens to be named index.html is passed over, and the listing is shown.
    if (index && !index->is_folder) {
      ServeContent(c, std::move(index->file), "index.html", index->mod_time);
      return;
    }
    // A listing is judged by the folder's own time, and only by this header.
    if (CheckIfModifiedSince(c, found->mod_time) == Cond::kFalse) {
      NotModified(c);
      return;
    }
    if (found->mod_time) c.SetHeader("Last-Modified", FormatHTTPDate(*found->mod_time));
    ListFolder(c, folder, name);
    return;
  }
  // The client resolves the target from inside the supposed folder: "/a/b.txt/" with "../b.txt"
  // leads to "/a/b.txt".
  if (rel_path.back() == '/') {
    std::string base = BaseName(rel_path);
    LocalRedirect(c, "../" + (base == "/" || base == "." ? std::string() : base));
    return;
  }
  // Set before ServeContent, so a 304 decided there carries it too.
  if (!file_cache_control.empty()) c.SetHeader("Cache-Control", file_cache_control);
  ServeContent(c, std::move(found->file), BaseName(name), found->mod_time);
}

}  // namespace tavlib::net::http_server
