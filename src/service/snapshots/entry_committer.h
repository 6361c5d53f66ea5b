#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/db/store.h"
#include "service/image_store/image_store.h"
#include "service/result.h"
#include "service/snapshots/save_images_info_and_log_dto.h"

namespace service::snapshots {

// Uploads stored by one group at most: one flush of their files and one
// transaction of their rows.
inline constexpr size_t kMaxGroupEntries = 64;

// One upload's entry, its files written but not yet flushed.
struct PendingEntry {
  SaveImagesInfoAndLogDTO Entry;
  std::string TenantID;
  std::string ShopCode;
};

// Inserts the entry, then its image rows (which it completes), on `h` (a
// transaction): the text "保存图片记录和日志成功", or the failure.
Result<std::string> InsertEntry(pkg::db::Handle* h, PendingEntry* pending);

// Group commit of work-log entries. Uploads that arrive while files are being
// flushed wait and have theirs flushed together next (the first flush); all
// flushed entries waiting while a commit is in flight then share the next
// transaction, each behind a savepoint of its own so that one failing entry
// leaves its neighbours in, committed once (the second flush). So one group's
// files are flushed while the group before it commits. Every caller is
// answered only after its own entry's commit. An upload whose entry is surely
// not stored has its files removed again. Thread-safe; one per store.
class EntryCommitter {
 public:
  EntryCommitter(pkg::db::Store* store, image_store::ImageStore* images) : store_(store), images_(images) {}

  // Stores one entry with the group it joins; returns its own outcome: the
  // text "保存图片记录和日志成功", the failure, or kInterrupted when the work
  // was cut off by an unexpected fault.
  Result<std::string> Store(PendingEntry pending);

  // Transactions committed or tried so far, for tests.
  size_t Groups();

 private:
  enum class Stage { kQueued, kFlushing, kFlushed, kDone };
  struct Slot {
    PendingEntry* Pending;
    Stage At = Stage::kQueued;
    tavlib::common::utils::Status Flushed = tavlib::common::utils::Status::OK();
    Result<std::string> Answer = Interrupted();  // until the group answers it
  };
  // The two stages, each on the thread of one of its callers, with no lock
  // held: the flush of a group's files; the transaction of a group of flushed
  // entries, which answers every slot.
  tavlib::common::utils::Status FlushGroup(const std::vector<Slot*>& group);
  void CommitGroup(std::vector<Slot*> group);

  pkg::db::Store* const store_;
  image_store::ImageStore* const images_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Slot*> queue_;    // guarded by mu_; waiting for the next flush
  std::vector<Slot*> flushed_;  // guarded by mu_; flushed, waiting for the next commit
  bool flushing_ = false;       // guarded by mu_; files are being flushed
  bool committing_ = false;     // guarded by mu_; a transaction is in flight
  size_t groups_ = 0;         // guarded by mu_
};

}  // namespace service::snapshots
