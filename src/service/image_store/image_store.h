#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "tavlib/common/utils/status.h"

namespace service::image_store {

// The ending of every image file ("<seconds><six digits>.jpeg").
inline constexpr std::string_view kImageExt = "jpeg";
// The URL path under which the image folder is served.
inline constexpr std::string_view kImagesURLPath = "/images";
// Names drawn before giving up on a second whose names all seem taken.
inline constexpr int kMaxNameAttempts = 1000;
// The pending journal is rewritten with only what is still pending once it
// has grown past this size.
inline constexpr uint64_t kJournalCompactBytes = 1 << 20;

// The day folder's name for a Unix time: its local date as yyyyMMdd.
std::string DayFolderName(std::time_t t);
// The date a day folder name "yyyyMMdd" stands for, or none.
std::optional<std::chrono::sys_days> DayFolderDate(std::string_view name);
// "<seconds><random>.<ext>" with `random` written as its decimal digits.
std::string ImageFileName(std::time_t seconds, int random, std::string_view ext = kImageExt);
// "<digits>.jpeg", the only kind of file an upload writes.
bool IsImageName(std::string_view name);
// A six-digit number from 100000 to 999998, uniformly.
int DrawImageNumber();
// The URL path of a stored relative path ("/images/yyyyMMdd/...").
std::string ImageURLPath(std::string_view relative);

// Why no image can be stored below `image_path` (unset, or missing), for the
// start-up log; OK when the folder is there.
tavlib::common::utils::Status CheckImageFolder(const std::string& image_path);

// What a sweep removed.
struct SweepResult {
  int64_t Files = 0;
  uint64_t Bytes = 0;
  int64_t Folders = 0;
};

// The image folder: where image files are made, flushed and removed.
//
// Every file this service means to write or remove is first recorded as
// pending in a journal of its own (beside the database, so a second service on
// the same folder has its own), and recorded as settled once its entry is
// stored or the file is gone. The sweep removes only pending files that no
// image row names: files it merely cannot find a row for are never touched.
// Thread-safe.
class ImageStore {
 public:
  // Opens the journal at `journal_path` (created when missing) for the
  // folder `image_path`; what an earlier run left pending is kept for Sweep.
  // While another process of the same working folder holds the journal, the
  // store touches neither it nor any file: every Create fails, Sweep finds
  // nothing, and the reason is logged.
  static tavlib::common::utils::Result<std::unique_ptr<ImageStore>> Open(std::string image_path,
                                                                         std::string journal_path);
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  const std::string& Folder() const { return image_path_; }
  // The file of a stored relative path: the folder followed directly by it.
  std::string FullPath(std::string_view relative) const;

  // Writes `bytes` as a new file (never replacing one) in today's folder,
  // making the folder when it is missing; the relative path
  // "/yyyyMMdd/<name>.jpeg". The file is recorded as pending before it is
  // made; it reaches the disk at the next Flush (on systems without a flush
  // of many files at once, before this returns). On failure nothing is left.
  tavlib::common::utils::Result<std::string> Create(std::string_view bytes);

  // Makes every file and folder made so far durable, with the journal's
  // records of them. One flush of the file system shared by all callers
  // whose files are written; a failure means those files may not survive a
  // power cut.
  tavlib::common::utils::Status Flush();

  // The entry that names `relative` is stored: the files are no longer pending.
  void Keep(const std::vector<std::string>& relative);
  // Removes files that no entry will name (a failed upload), and settles
  // those that are gone. A file that cannot be removed stays pending for the
  // next start's sweep.
  void Discard(const std::vector<std::string>& relative);
  // Records files about to lose their rows as pending (before the rows go),
  // so that a run cut off between the commit and the removal is finished by
  // the next start's sweep.
  void MarkPending(const std::vector<std::string>& relative);
  // Removes one file whose row is gone; counts it into `result`.
  void RemoveSettled(const std::string& relative, SweepResult* result);

  // Removes what an earlier run left pending and no image row names; `named`
  // tells whether a row names a path (a failure keeps the file). Files named
  // by a row are simply settled.
  SweepResult SweepLeftovers(const std::function<tavlib::common::utils::Result<bool>(const std::string&)>& named);

  // Removes the empty day folders named before yesterday (local date of
  // `now`), so that an upload about to write into today's folder never loses it.
  SweepResult RemoveEmptyDayFolders(std::chrono::system_clock::time_point now);

  // Files pending now (written or being removed and not yet settled), for tests.
  size_t PendingCount();

 private:
  ImageStore(std::string image_path, std::string journal_path);
  // Appends one journal line per path ('+' pending, '-' settled). mu_ held.
  tavlib::common::utils::Status Record(char mark, const std::vector<std::string>& relative);
  // Rewrites the journal with only what is pending. mu_ held.
  tavlib::common::utils::Status RewriteJournal();
  // Makes today's folder exist; the folder is made durable by the next Flush.
  tavlib::common::utils::Status EnsureDayFolder(const std::string& day);

  const std::string image_path_;
  const std::string journal_path_;
  bool journal_needs_own_sync_ = true;
  std::optional<platform::FileSystemFlusher> flusher_;  // set by Open when the folder is there
  std::optional<platform::FileLock> journal_lock_;      // held from Open on; empty while another process has it
  std::mutex mu_;
  std::optional<platform::OutputFile> journal_;  // guarded by mu_
  uint64_t journal_bytes_ = 0;                   // guarded by mu_
  std::unordered_set<std::string> pending_;      // guarded by mu_
  std::vector<std::string> leftovers_;           // guarded by mu_; pending at the last start
};

}  // namespace service::image_store
