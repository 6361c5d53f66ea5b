/*
 * Clears the image folder of files no row names and of old day folders with nothing in them. Both
 * sweeps walk the sorted list from DayFolders, which holds only real directories whose names are
 * valid dates. A folder emptied by SweepOrphanFiles goes only when RemoveEmptyDayFolders runs
 * afterwards. What cannot be read, queried or removed is passed over, and the result counts only
 * what was really removed.
 */
#include "service/task/image_sweep.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "models/image_retention.h"
#include "tavlib/common/utils/datetime.h"

namespace service::task {

namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Configured paths and stored names are UTF-8 whatever the platform's narrow encoding.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string NameOf(const fs::path& p) {
  std::u8string u = p.filename().u8string();
  return std::string(u.begin(), u.end());
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// "<digits>.jpeg", the only kind of file an upload writes.
bool IsImageName(std::string_view name) {
  // "123.jpeg" passes; ".jpeg" has no digits and "123.JPEG" differs in case, so both are left
  // alone.
  constexpr std::string_view kExt = ".jpeg";
  return name.size() > kExt.size() && name.substr(name.size() - kExt.size()) == kExt &&
         AllDigits(name.substr(0, name.size() - kExt.size()));
}

// The day folders directly below the image folder, in name order.
std::vector<std::pair<std::string, fs::path>> DayFolders(const std::string& image_path) {
  std::vector<std::pair<std::string, fs::path>> out;
  std::error_code ec;
  // An error ends the walk, and the folders found so far are still returned; a missing image
  // folder gives an empty list.
  for (fs::directory_iterator it(PathOf(image_path), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = NameOf(it->path());
    // A separate code, so that one unreadable entry does not end the loop. symlink_status does not
    // follow links, so a link to a directory is not entered.
    std::error_code type_ec;
    if (!DayFolderDate(name) || it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
    out.emplace_back(std::move(name), it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<system_clock::time_point> WrittenAt(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is compared with `now`.
  return std::chrono::time_point_cast<system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

}  // namespace

std::optional<std::chrono::sys_days> DayFolderDate(std::string_view name) {
  if (name.size() != 8 || !AllDigits(name)) return std::nullopt;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (name[i] - '0');
    return v;
  };
  std::chrono::year_month_day d{std::chrono::year(num(0, 4)), std::chrono::month(static_cast<unsigned>(num(4, 2))),
                                std::chrono::day(static_cast<unsigned>(num(6, 2)))};
  // "20240230" is eight digits but no date, so such a folder is never swept.
  if (!d.ok()) return std::nullopt;
  return std::chrono::sys_days(d);
}

SweepResult SweepOrphanFiles(db::Handle* h, const std::string& image_path, system_clock::time_point now) {
  SweepResult result;
  for (const auto& [day, folder] : DayFolders(image_path)) {
    // The files are listed before the rows are queried, so a row committed in between still
    // protects its file.
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = NameOf(it->path());
      std::error_code type_ec;
      if (IsImageName(name) && it->symlink_status(type_ec).type() == fs::file_type::regular) {
        files.emplace_back(std::move(name), it->path());
      }
    }
    if (files.empty()) continue;
    // Every stored path of this folder: "/yyyyMMdd/..." up to, not including, "/yyyyMMdd0".
    const std::string prefix = "/" + day + "/";
    // '0' directly follows '/' in ASCII, so this upper bound lies just past all paths that start
    // with the prefix.
    auto named = models::ImagePathsInRange(h, prefix, "/" + day + "0");
    if (!named.ok()) continue;  // without the rows nothing can be told to be an orphan
    std::unordered_set<std::string> kept(named->begin(), named->end());
    for (const auto& [name, path] : files) {
      if (kept.count(prefix + name) > 0) continue;
      auto written = WrittenAt(path);
      // A file of unknown age is kept. At 12:00 a file written at 11:00 may go, one written at
      // 11:01 stays.
      if (!written || *written > now - kOrphanGrace) continue;
      // The size must be read before the removal; if that fails, the file is still counted but
      // adds no bytes.
      std::error_code size_ec, rm_ec;
      uint64_t size = fs::file_size(path, size_ec);
      if (fs::remove(path, rm_ec)) {
        ++result.Files;
        if (!size_ec) result.Bytes += size;
      }
    }
  }
  return result;
}

SweepResult RemoveEmptyDayFolders(const std::string& image_path, system_clock::time_point now) {
  SweepResult result;
  // Shifts the instant so that its day is the local one. With an offset of 28800 seconds, 20:00
  // UTC on 2 May is 04:00 on 3 May; yesterday is then 2 May, and only folders up to 1 May can go.
  const auto local_now = now + std::chrono::seconds(tavlib::common::utils::Now().offset_seconds);
  const std::chrono::sys_days yesterday = std::chrono::floor<std::chrono::days>(local_now) - std::chrono::days(1);
  for (const auto& [day, folder] : DayFolders(image_path)) {
    if (*DayFolderDate(day) >= yesterday) break;  // name order is date order
    std::error_code ec;
    // remove() refuses a folder that is not empty, so a file written meanwhile keeps it.
    if (fs::is_empty(folder, ec) && !ec && fs::remove(folder, ec)) ++result.Folders;
  }
  return result;
}

}  // namespace service::task
