/*
 * Recounts the rows and cell texts of a written XLSX file from its bytes, for comparison with a
 * tally of what was given to the writer. Control runs backwards through the archive: the end
 * record gives the central directory, its entry for the sheet gives the local header, and the
 * part's data follows that. The data is then read forwards in pieces, inflated if compressed, and
 * passed both to a running CRC and to a scanner that keeps its state between pieces. The tally is
 * returned after size, CRC and XML state have all been checked, so a damaged file gives an error
 * and not a wrong count.
 */
#include "service/work_log/log_workbook_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/open_file.h"

namespace service::work_log {

namespace {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
// The archive's end record with the longest comment it can carry.
constexpr size_t kEndRecordBytes = 22;
// The comment's length field has 16 bits, so the record starts at most 22 + 65535 = 65557 bytes
// before the end of the file.
constexpr size_t kMaxEndSearchBytes = kEndRecordBytes + 0xFFFF;
// The writer's archive lists a handful of parts; a directory bigger than
// this is no workbook of its.
constexpr std::uint64_t kMaxDirectoryBytes = 1 << 20;
constexpr size_t kPieceBytes = 16 * 1024;
// The longest tag and entity the writer's sheet holds, with room to spare.
constexpr size_t kMaxTagBytes = 1024;
constexpr size_t kMaxEntityBytes = 8;

// Signatures as Le reads them: the file bytes 50 4B 05 06 ("PK", 5, 6) give 0x06054b50.
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;

Status Broken(std::string_view why) { return Status::Error("workbook check: " + std::string(why)); }

// Reads a little-endian number of up to 8 bytes, highest byte first: 34 12 gives 0x12, then 0x1200
// | 0x34 = 0x1234. Without the unsigned cast, a byte of 0x80 or more could be sign-extended and
// fill the upper bits.
std::uint64_t Le(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// ReadAt may return fewer bytes than asked, so this loops until n are in; a read of zero bytes
// before that is an error. With n = 0 it succeeds without reading.
Status ReadExactly(platform::OpenFile& file, std::uint64_t offset, char* out, size_t n) {
  while (n > 0) {
    Result<size_t> got = file.ReadAt(offset, out, n);
    if (!got.ok()) return got.status();
    if (*got == 0) return Broken("file ends early");
    offset += *got;
    out += *got;
    n -= *got;
  }
  return Status::OK();
}

// Where the sheet part's bytes are in the archive, and what they must give.
struct PartPlace {
  std::uint64_t local_header = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  int method = 0;
};

// The central directory's offset and size, from the end record (or its
// 64-bit form).
Status FindDirectory(platform::OpenFile& file, std::uint64_t* offset, std::uint64_t* size) {
  const std::uint64_t file_size = file.Size();
  if (file_size < kEndRecordBytes) return Broken("too short");
  const size_t tail_bytes = static_cast<size_t>(std::min<std::uint64_t>(file_size, kMaxEndSearchBytes));
  std::string tail(tail_bytes, '\0');
  const std::uint64_t tail_at = file_size - tail_bytes;
  if (Status s = ReadExactly(file, tail_at, tail.data(), tail.size()); !s.ok()) return s;
  // Searches backwards from the last place where a whole record fits. The test comes before the
  // decrement: for a 100-byte tail, at starts at 79 and the body sees 78 down to 0.
  for (size_t at = tail_bytes - kEndRecordBytes + 1; at-- > 0;) {
    const char* p = tail.data() + at;
    if (Le(p, 4) != kEndSig) continue;
    *size = Le(p + 12, 4);
    *offset = Le(p + 16, 4);
    // All ones in either 32-bit field means the value did not fit and both must come from the
    // 64-bit record.
    if (*offset != 0xFFFFFFFFu && *size != 0xFFFFFFFFu) return Status::OK();
    // The 64-bit end record, named by the locator just before this one.
    if (at < 20 || Le(p - 20, 4) != kEnd64LocatorSig) return Broken("no 64-bit end record");
    // The fixed part of the 64-bit record. Its own file offset is the 8-byte value 8 bytes into
    // the 20-byte locator.
    char end64[56];
    if (Status s = ReadExactly(file, Le(p - 20 + 8, 8), end64, sizeof end64); !s.ok()) return s;
    if (Le(end64, 4) != kEnd64Sig) return Broken("bad 64-bit end record");
    *size = Le(end64 + 40, 8);
    *offset = Le(end64 + 48, 8);
    return Status::OK();
  }
  return Broken("no end record");
}

Result<PartPlace> FindSheet(platform::OpenFile& file) {
  std::uint64_t dir_at = 0, dir_size = 0;
  if (Status s = FindDirectory(file, &dir_at, &dir_size); !s.ok()) return s;
  // The order matters: dir_at is known to be within the file before it is subtracted, so the
  // subtraction cannot wrap, as adding two untested 64-bit values could. The size limit also
  // bounds the allocation below.
  if (dir_size > kMaxDirectoryBytes || dir_at > file.Size() || dir_size > file.Size() - dir_at)
    return Broken("bad directory");
  std::string dir(static_cast<size_t>(dir_size), '\0');
  if (Status s = ReadExactly(file, dir_at, dir.data(), dir.size()); !s.ok()) return s;
  for (size_t at = 0; at + 46 <= dir.size();) {
    const char* p = dir.data() + at;
    if (Le(p, 4) != kCentralSig) return Broken("bad directory entry");
    const size_t name_len = Le(p + 28, 2), extra_len = Le(p + 30, 2), comment_len = Le(p + 32, 2);
    // The variable-length fields are checked against the directory's end before name or extra is
    // read through p.
    if (at + 46 + name_len + extra_len + comment_len > dir.size()) return Broken("bad directory entry");
    const std::string_view name(p + 46, name_len);
    if (name != kSheetPart) {
      at += 46 + name_len + extra_len + comment_len;
      continue;
    }
    PartPlace place;
    place.method = static_cast<int>(Le(p + 10, 2));
    place.crc = static_cast<std::uint32_t>(Le(p + 16, 4));
    place.compressed = Le(p + 20, 4);
    place.size = Le(p + 24, 4);
    place.local_header = Le(p + 42, 4);
    // Sizes and offset past 32 bits are in the 64-bit extra field, in this order.
    std::uint64_t* wide[] = {&place.size, &place.compressed, &place.local_header};
    const char* extra = p + 46 + name_len;
    for (size_t e = 0; e + 4 <= extra_len;) {
      const size_t id = Le(extra + e, 2), len = Le(extra + e + 2, 2);
      if (e + 4 + len > extra_len) return Broken("bad extra field");
      if (id == 0x0001) {
        size_t f = 0;
        for (std::uint64_t* v : wide) {
          // The extra field holds 8-byte values just for the fields that are all ones. If the
          // offset alone overflowed, its value is at f = 0, not at 16.
          if (*v != 0xFFFFFFFFu) continue;
          if (f + 8 > len) return Broken("bad 64-bit field");
          *v = Le(extra + e + 4 + f, 8);
          f += 8;
        }
      }
      e += 4 + len;
    }
    return place;
  }
  return Broken("no sheet part");
}

// Reads the writer's sheet XML as it comes, in pieces: counts the rows, and
// the texts of the cells with their XML escapes undone.
class SheetScanner {
 public:
  // A piece may end anywhere, so an unfinished tag or entity is kept in tag_ or entity_ until the
  // next call: "<ro" and then "w>" make one row tag. Returns false on XML the writer would not
  // make, after which the tally is of no use.
  bool Feed(std::string_view xml) {
    while (!xml.empty()) {
      if (in_tag_) {
        const size_t end = xml.find('>');
        const std::string_view part = xml.substr(0, end);
        if (tag_.size() + part.size() > kMaxTagBytes) return false;
        tag_.append(part);
        if (end == std::string_view::npos) return true;
        xml.remove_prefix(end + 1);
        in_tag_ = false;
        if (!EndTag()) return false;
      } else if (in_entity_) {
        const size_t end = xml.find(';');
        const std::string_view part = xml.substr(0, end);
        if (entity_.size() + part.size() > kMaxEntityBytes) return false;
        entity_.append(part);
        if (end == std::string_view::npos) return true;
        xml.remove_prefix(end + 1);
        in_entity_ = false;
        if (!EndEntity()) return false;
      } else {
        // Entities matter just inside a cell's text; elsewhere the scan skips ahead to the next
        // tag.
        const size_t stop = xml.find_first_of(in_text_ ? "<&" : "<");
        if (in_text_) tally_.AddText(xml.substr(0, stop));
        if (stop == std::string_view::npos) return true;
        if (xml[stop] == '<') {
          in_tag_ = true;
          tag_.clear();
        } else {
          in_entity_ = true;
          entity_.clear();
        }
        xml.remove_prefix(stop + 1);
      }
    }
    return true;
  }
  // The tally, when the XML ended outside any tag or text.
  std::optional<SheetTally> Finish() const {
    if (in_tag_ || in_entity_ || in_text_) return std::nullopt;
    return tally_;
  }

 private:
  bool EndTag() {
    const std::string_view tag = tag_;
    if (tag.empty()) return false;
    // The name, with the "/" of an end tag.
    const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/", 1));
    if (in_text_) {
      // A cell's text holds nothing but characters.
      if (tag != "/t") return false;
      in_text_ = false;
      tally_.EndCell();
      return true;
    }
    if (name == "row") {
      tally_.AddRow();
    } else if (name == "t") {
      if (tag.back() == '/') {
        tally_.EndCell();
      } else {
        in_text_ = true;
      }
    } else if (name == "/t") {
      return false;
    }
    return true;
  }
  bool EndEntity() {
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto& [name, text] : kEntities) {
      if (entity_ == name) {
        // The digest runs byte by byte, so "a&amp;b" fed as "a", "&", "b" hashes the same as "a&b"
        // given to AddCell whole.
        tally_.AddText(text);
        return true;
      }
    }
    return false;  // the writer makes no other
  }

  SheetTally tally_;
  // in_text_ stays set while a tag or entity inside the text is read; in_tag_ and in_entity_ are
  // never set together.
  bool in_tag_ = false, in_entity_ = false, in_text_ = false;
  std::string tag_, entity_;
};

struct InflateEnd {
  void operator()(z_stream* z) const {
    inflateEnd(z);
    delete z;
  }
};

}  // namespace

Result<SheetTally> TallyWorkbookSheet(const std::string& path) {
  auto opened = platform::OpenFile::Open(path);
  if (!opened.ok()) return opened.status();
  platform::OpenFile& file = **opened;
  Result<PartPlace> place = FindSheet(file);
  if (!place.ok()) return place.status();
  char local[30];
  if (Status s = ReadExactly(file, place->local_header, local, sizeof local); !s.ok()) return s;
  if (Le(local, 4) != kLocalSig) return Broken("bad local header");
  // The local header has its own name and extra lengths, and its extra field may differ from the
  // directory's, so the data's start must be worked out from here.
  std::uint64_t at = place->local_header + sizeof local + Le(local + 26, 2) + Le(local + 28, 2);
  if (at > file.Size() || place->compressed > file.Size() - at) return Broken("part past the end");
  if (place->method != Z_DEFLATED && place->method != 0) return Broken("unknown compression");

  std::unique_ptr<z_stream, InflateEnd> z;
  if (place->method == Z_DEFLATED) {
    auto fresh = std::make_unique<z_stream>();
    std::memset(fresh.get(), 0, sizeof *fresh);
    // Negative window bits select raw deflate, as ZIP parts have no zlib header. The stream moves
    // into z after this succeeds, so inflateEnd never runs on one that was not set up.
    if (inflateInit2(fresh.get(), -MAX_WBITS) != Z_OK) return Broken("inflate");
    z.reset(fresh.release());
  }
  SheetScanner scanner;
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t produced = 0;
  auto take = [&](const char* data, size_t n) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
    produced += n;
    return scanner.Feed(std::string_view(data, n));
  };
  std::string in(kPieceBytes, '\0'), out(kPieceBytes, '\0');
  std::uint64_t left = place->compressed;
  // A stored part has no end marker; its length alone ends it.
  bool ended = place->method == 0;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(left, in.size()));
    if (Status s = ReadExactly(file, at, in.data(), n); !s.ok()) return s;
    at += n;
    left -= n;
    if (!z) {
      if (!take(in.data(), n)) return Broken("sheet XML");
      continue;
    }
    if (ended) return Broken("bytes after the compressed part");
    z->next_in = reinterpret_cast<Bytef*>(in.data());
    z->avail_in = static_cast<uInt>(n);
    // One input piece can inflate to many output pieces, so the output buffer is emptied into take
    // and reused until the input is used up or the stream ends.
    while (z->avail_in > 0 && !ended) {
      z->next_out = reinterpret_cast<Bytef*>(out.data());
      z->avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(z.get(), Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return Broken("inflate");
      if (!take(out.data(), out.size() - z->avail_out)) return Broken("sheet XML");
      ended = rc == Z_STREAM_END;
    }
    if (ended && z->avail_in > 0) return Broken("bytes after the compressed part");
  }
  // What inflate still holds once all input is in.
  while (z && !ended) {
    z->next_in = nullptr;
    z->avail_in = 0;
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(z.get(), Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return Broken("part cut short");
    if (!take(out.data(), out.size() - z->avail_out)) return Broken("sheet XML");
    ended = rc == Z_STREAM_END;
  }
  if (produced != place->size || crc != place->crc) return Broken("part does not match its checksum");
  std::optional<SheetTally> tally = scanner.Finish();
  if (!tally) return Broken("sheet XML ends inside an element");
  return *tally;
}

}  // namespace service::work_log
