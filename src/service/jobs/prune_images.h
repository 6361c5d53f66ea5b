#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pkg/db/store.h"
#include "service/image_store/image_store.h"
#include "tavlib/common/utils/byte_units.h"

namespace service::jobs {

// Entries whose images one transaction removes: the write lock is held for
// one short DELETE per image row of this many entries.
inline constexpr int kPruneBatchEntries = 20;
// Image rows read per step of the walk in path order.
inline constexpr int kPruneScanRows = 200;
// Longer retentions keep everything as this one does; the bound keeps the
// cutoff's arithmetic far from overflow.
inline constexpr int32_t kMaxRetentionDays = 36500;

// The configuration's retention settings; zero or less switches a rule off.
struct RetentionRules {
  int32_t RetentionDays = 0;
  int32_t MinFreeMB = 0;
  bool PruneNotUploaded = false;

  bool Enabled() const { return RetentionDays > 0 || MinFreeMB > 0; }
};

// What one pruning run works on.
struct PruneSetup {
  pkg::db::Store* Store = nullptr;
  image_store::ImageStore* Images = nullptr;  // records the files about to go as pending
  std::string ImagePath;
  RetentionRules Rules;
  std::chrono::system_clock::time_point Now;
  // Free space of the image folder's disk; none when it cannot be measured,
  // which stops the floor rule rather than taking it for a full disk.
  std::function<std::optional<uint64_t>()> FreeBytes;
  // Called after each batch's rows are committed and before its files are
  // removed, the one moment a crash leaves files without rows. May be empty.
  std::function<void()> AfterCommit;
};

struct PruneReport {
  int64_t Entries = 0;  // entries that lost their images
  int64_t Files = 0;    // image files removed
  uint64_t BytesFreed = 0;
  int64_t Folders = 0;  // empty day folders removed
  uint64_t FreeBefore = 0;
  uint64_t FreeAfter = 0;
  bool FloorUnreached = false;  // below MinFreeMB with nothing left that may go
  bool FreeUnknown = false;     // the disk could not be measured: the floor rule did nothing
  std::string Failure;          // a store failure that ended the run early
};

// One pruning run: removes the images of entries older than RetentionDays, then those of the oldest entries while free space
// is below MinFreeMB, and removes empty old day folders. Only entries the
// cloud accepted (is_upload 1) lose images unless PruneNotUploaded; entries
// themselves always stay. Rows go first, in their own short transaction, and
// their files after the commit, so no row ever names a missing file; the files
// are recorded as pending before, so that a run cut off after the commit is
// finished by the next start's sweep.
PruneReport PruneImages(const PruneSetup& setup);

// The info line of a run that removed something, the line of a floor that
// could not be reached; empty when there is nothing to say.
std::string PruneSummary(const PruneReport& report);
std::string FloorUnreachedLine(const PruneReport& report, int32_t min_free_mb, bool prune_not_uploaded);

// The job: one run on `store` with `rules` as of `now`, at start-up and after
// every hourly upload. Does nothing while both rules are off. Logs its lines;
// never fatal.
void PruneImages(pkg::db::Store* store, image_store::ImageStore& images, const RetentionRules& rules,
                 std::chrono::system_clock::time_point now);

}  // namespace service::jobs
