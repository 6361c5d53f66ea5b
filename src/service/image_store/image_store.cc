#include "service/image_store/image_store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/local_time.h"
#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/common/utils/random.h"

namespace service::image_store {

namespace {

namespace fs = std::filesystem;
using tavlib::common::log::Logger;
using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

// Configured paths and stored names are UTF-8 whatever the platform's narrow encoding.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string NameOf(const fs::path& p) {
  std::u8string u = p.filename().u8string();
  return std::string(u.begin(), u.end());
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// "/yyyyMMdd/<digits>.jpeg": the only paths the journal may name, so that a
// damaged journal can never make the sweep touch anything else.
bool IsStoredPath(std::string_view rel) {
  return rel.size() > 10 && rel[0] == '/' && rel[9] == '/' && DayFolderDate(rel.substr(1, 8)) &&
         IsImageName(rel.substr(10));
}

// The journal's pending paths: each '+' line not followed by its '-' line.
std::vector<std::string> PendingIn(std::string_view text) {
  std::vector<std::string> order;
  std::unordered_set<std::string> pending;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) break;  // a line cut off by a crash counts for nothing
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (line.size() < 2 || !IsStoredPath(line.substr(1))) continue;
    std::string rel(line.substr(1));
    if (line[0] == '+') {
      if (pending.insert(rel).second) order.push_back(rel);
    } else if (line[0] == '-') {
      pending.erase(rel);
    }
  }
  std::vector<std::string> out;
  for (std::string& rel : order)
    if (pending.count(rel) > 0) out.push_back(std::move(rel));
  return out;
}

std::string Lines(char mark, const std::vector<std::string>& relative) {
  std::string text;
  for (const std::string& rel : relative) {
    text += mark;
    text += rel;
    text += '\n';
  }
  return text;
}

}  // namespace

std::string DayFolderName(std::time_t t) {
  std::tm local{};
  (void)platform::LocalCalendar(t, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buf;
}

std::optional<std::chrono::sys_days> DayFolderDate(std::string_view name) {
  if (name.size() != 8 || !AllDigits(name)) return std::nullopt;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (name[i] - '0');
    return v;
  };
  std::chrono::year_month_day d{std::chrono::year(num(0, 4)), std::chrono::month(static_cast<unsigned>(num(4, 2))),
                                std::chrono::day(static_cast<unsigned>(num(6, 2)))};
  if (!d.ok()) return std::nullopt;
  return std::chrono::sys_days(d);
}

std::string ImageFileName(std::time_t seconds, int random, std::string_view ext) {
  return std::to_string(static_cast<long long>(seconds)) + std::to_string(random) + "." + std::string(ext);
}

bool IsImageName(std::string_view name) {
  const size_t ext = kImageExt.size() + 1;
  return name.size() > ext && name[name.size() - ext] == '.' && name.substr(name.size() - kImageExt.size()) == kImageExt &&
         AllDigits(name.substr(0, name.size() - ext));
}

int DrawImageNumber() { return tavlib::common::utils::RandomInt(899999) + 100000; }

std::string ImageURLPath(std::string_view relative) { return std::string(kImagesURLPath) + std::string(relative); }

Status CheckImageFolder(const std::string& image_path) {
  if (image_path.empty()) return Status::Error("图片目录ImagePath未配置，带图片的上传都将失败");
  if (!platform::IsFileExist(image_path)) return Status::Error("图片目录不存在，带图片的上传都将失败：" + image_path);
  return Status::OK();
}

ImageStore::ImageStore(std::string image_path, std::string journal_path)
    : image_path_(std::move(image_path)), journal_path_(std::move(journal_path)) {}

Result<std::unique_ptr<ImageStore>> ImageStore::Open(std::string image_path, std::string journal_path) {
  std::unique_ptr<ImageStore> store(new ImageStore(std::move(image_path), std::move(journal_path)));
  std::lock_guard<std::mutex> lock(store->mu_);
  // One process at a time keeps the journal: a second start in the same
  // folder (which then ends at its port) must neither rewrite it nor sweep
  // the files of the first one's uploads in flight.
  auto held = platform::FileLock::Acquire(store->journal_path_ + ".lock");
  if (!held.ok()) {
    Logger.Error("journal " + store->journal_path_ + " is kept by another process; no upload can be stored: " +
                 held.message());
    return store;
  }
  store->journal_lock_.emplace(std::move(*held));
  // A rewrite cut off before its rename leaves the ".new" file beside the journal.
  for (const std::string& path : {store->journal_path_, store->journal_path_ + ".new"}) {
    if (!platform::IsFileExist(path)) continue;
    auto text = platform::ReadWholeFile(path);
    if (!text.ok()) return text.status();
    for (std::string& rel : PendingIn(*text))
      if (store->pending_.insert(rel).second) store->leftovers_.push_back(std::move(rel));
  }
  // One flush of the image folder's file system covers the journal too when
  // both lie on it (the working directory holds the image folder by default).
  store->journal_needs_own_sync_ =
      store->image_path_.empty() || !platform::OnSameVolume(store->image_path_, platform::ParentFolder(store->journal_path_));
  if (Status s = store->RewriteJournal(); !s.ok()) return s;
  if (!store->image_path_.empty()) {
    auto flusher = platform::FileSystemFlusher::Open(store->image_path_);
    if (flusher.ok()) store->flusher_.emplace(std::move(*flusher));
  }
  return store;
}

std::string ImageStore::FullPath(std::string_view relative) const { return image_path_ + std::string(relative); }

Status ImageStore::Record(char mark, const std::vector<std::string>& relative) {
  if (relative.empty()) return Status::OK();
  if (!journal_) return Status::Error("journal " + journal_path_ + ": not open");
  if (journal_bytes_ > kJournalCompactBytes) {
    if (Status s = RewriteJournal(); !s.ok()) Logger.Error(s.message());
    if (!journal_) return Status::Error("journal " + journal_path_ + ": not open");
  }
  const std::string text = Lines(mark, relative);
  Status s = journal_->Write(text);
  if (s.ok()) journal_bytes_ += text.size();
  return s;
}

Status ImageStore::RewriteJournal() {
  // Written aside and renamed over, so that the old journal stays whole
  // until the new one is.
  const std::string fresh = journal_path_ + ".new";
  auto out = platform::OutputFile::Open(fresh);
  if (!out.ok()) return out.status();
  std::vector<std::string> pending(pending_.begin(), pending_.end());
  std::sort(pending.begin(), pending.end());
  const std::string text = Lines('+', pending);
  if (Status s = out->Write(text); !s.ok()) return s;
  if (Status s = out->Sync(); !s.ok()) return s;
  journal_.reset();
  Status renamed = platform::RenameFile(fresh, journal_path_);
  // When the rename fails the new file holds every pending path by itself and
  // goes on as the journal; Open reads both names.
  journal_.emplace(std::move(*out));
  journal_bytes_ = text.size();
  return renamed;
}

Status ImageStore::EnsureDayFolder(const std::string& day) {
  const std::string folder = image_path_ + "/" + day;
  if (platform::IsFileExist(folder)) return Status::OK();
  return platform::MakeFolder(folder, platform::Durability::kBatch);
}

Result<std::string> ImageStore::Create(std::string_view bytes) {
  if (image_path_.empty()) {
    // Without a configured folder the day folder would land at the root of the file system.
    return Status::Error("ImagePath is not configured");
  }
  const std::string day = DayFolderName(std::time(nullptr));
  if (Status s = EnsureDayFolder(day); !s.ok()) return s;
  std::string error = "no free file name";
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string relative = "/" + day + "/" + ImageFileName(std::time(nullptr), DrawImageNumber());
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (pending_.count(relative) > 0) continue;  // another upload of this second drew it
      if (Status s = Record('+', {relative}); !s.ok()) return s;
      pending_.insert(relative);
    }
    platform::CreateOutcome outcome =
        platform::CreateFileExclusive(FullPath(relative), bytes, &error, platform::Durability::kBatch);
    if (outcome == platform::CreateOutcome::kWritten) return relative;
    // Taken by a file that is not ours, or nothing left behind: either way settled.
    {
      std::lock_guard<std::mutex> lock(mu_);
      pending_.erase(relative);
      if (Status s = Record('-', {relative}); !s.ok()) Logger.Error(s.message());
    }
    if (outcome == platform::CreateOutcome::kFailed) break;
  }
  return Status::Error(error);
}

Status ImageStore::Flush() {
  if (!image_path_.empty()) {
    // Without a folder held from the start (it was missing then), one opened now.
    Status s = flusher_ ? flusher_->Flush() : platform::SyncFilesBelow(image_path_);
    if (!s.ok()) return s;
  }
  if (journal_needs_own_sync_) {
    std::lock_guard<std::mutex> lock(mu_);
    if (journal_) {
      // Only what the sweep can do after a power cut depends on it, never an entry.
      if (Status s = journal_->Sync(); !s.ok()) Logger.Error(s.message());
    }
  }
  return Status::OK();
}

void ImageStore::Keep(const std::vector<std::string>& relative) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::string& rel : relative) pending_.erase(rel);
  if (Status s = Record('-', relative); !s.ok()) Logger.Error(s.message());
}

void ImageStore::Discard(const std::vector<std::string>& relative) {
  std::vector<std::string> gone;
  for (const std::string& rel : relative) {
    Status s = platform::RemoveFile(FullPath(rel));
    if (s.ok() || !platform::IsFileExist(FullPath(rel))) {
      gone.push_back(rel);
    } else {
      Logger.Error(s.message());  // still pending: the next start removes it
    }
  }
  Keep(gone);
}

void ImageStore::MarkPending(const std::vector<std::string>& relative) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> fresh;
  for (const std::string& rel : relative)
    if (IsStoredPath(rel) && pending_.insert(rel).second) fresh.push_back(rel);
  if (Status s = Record('+', fresh); !s.ok()) Logger.Error(s.message());
}

void ImageStore::RemoveSettled(const std::string& relative, SweepResult* result) {
  const std::string full = FullPath(relative);
  auto size = platform::FileSize(full);
  Status s = platform::RemoveFile(full);
  if (s.ok()) {
    ++result->Files;
    if (size.ok()) result->Bytes += *size;
  }
  // A file that cannot go now stays pending, so the next start retries it.
  if (s.ok() || !platform::IsFileExist(full)) Keep({relative});
}

SweepResult ImageStore::SweepLeftovers(const std::function<Result<bool>(const std::string&)>& named) {
  std::vector<std::string> leftovers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    leftovers.swap(leftovers_);
  }
  SweepResult result;
  for (const std::string& rel : leftovers) {
    auto in_use = named(rel);
    if (!in_use.ok()) {
      Logger.Error(in_use.message());
      std::lock_guard<std::mutex> lock(mu_);
      leftovers_.push_back(rel);  // asked again at the next sweep
      continue;
    }
    if (*in_use) {
      Keep({rel});
    } else if (platform::IsFileExist(FullPath(rel))) {
      RemoveSettled(rel, &result);
    } else {
      Keep({rel});
    }
  }
  return result;
}

SweepResult ImageStore::RemoveEmptyDayFolders(std::chrono::system_clock::time_point now) {
  SweepResult result;
  if (image_path_.empty()) return result;
  const auto local_now = now + std::chrono::seconds(tavlib::common::utils::Now().offset_seconds);
  const std::chrono::sys_days yesterday = std::chrono::floor<std::chrono::days>(local_now) - std::chrono::days(1);
  std::vector<std::pair<std::string, fs::path>> folders;
  std::error_code ec;
  for (fs::directory_iterator it(PathOf(image_path_), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = NameOf(it->path());
    std::error_code type_ec;
    if (!DayFolderDate(name) || it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
    folders.emplace_back(std::move(name), it->path());
  }
  std::sort(folders.begin(), folders.end());
  for (const auto& [day, folder] : folders) {
    if (*DayFolderDate(day) >= yesterday) break;  // name order is date order
    std::error_code rm_ec;
    // remove() refuses a folder that is not empty, so a file written meanwhile keeps it.
    if (fs::is_empty(folder, rm_ec) && !rm_ec && fs::remove(folder, rm_ec)) ++result.Folders;
  }
  return result;
}

size_t ImageStore::PendingCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_.size();
}

}  // namespace service::image_store
