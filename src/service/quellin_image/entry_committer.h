#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "dto/data.h"
#include "pkg/db/store.h"
#include "service/image_store/image_store.h"
#include "service/quellin_image/save_images_info_and_log_dto.h"

namespace service::quellin_image {

// Uploads stored by one group at most: one flush of their files and one
// transaction of their rows.
inline constexpr size_t kMaxGroupEntries = 64;

// One upload's entry, its files written but not yet flushed.
struct PendingEntry {
  SaveImagesInfoAndLogDTO Entry;
  std::string TenantID;
  std::string ShopCode;
};

// Inserts the entry, then its image rows, on `h` (a transaction). "200" with
// "保存图片记录和日志成功", or "500" with the failure message.
dto::Data InsertEntry(db::Handle* h, const PendingEntry& pending);

// Group commit of work-log entries. Uploads that arrive while a group is
// being stored wait for it and form the next group: their files are flushed
// together (the first flush), their rows inserted in one transaction, each
// behind a savepoint of its own so that one failing entry leaves its
// neighbours in, and the transaction committed once (the second flush).
// Every caller is answered only after that commit. An upload whose entry is
// surely not stored has its files removed again. Thread-safe; one per store.
class EntryCommitter {
 public:
  EntryCommitter(db::Store* store, image_store::ImageStore* images) : store_(store), images_(images) {}

  // Stores one entry with the group it joins; returns its own outcome: "200"
  // with "保存图片记录和日志成功", "500" with the failure's message, or an
  // empty result code when the work was cut off by an unexpected fault.
  dto::Data Store(PendingEntry pending);

  // Groups stored so far, for tests and the benchmark.
  size_t Groups();

 private:
  struct Slot {
    PendingEntry* Pending;
    dto::Data Result;
    bool Done = false;
  };
  // Stores one group and answers every slot of it; runs on the thread of
  // the group's first caller, with no lock held.
  void StoreGroup(const std::vector<Slot*>& group);

  db::Store* const store_;
  image_store::ImageStore* const images_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Slot*> queue_;  // guarded by mu_; waiting for the next group
  bool storing_ = false;      // guarded by mu_; a group is in flight
  size_t groups_ = 0;         // guarded by mu_
};

}  // namespace service::quellin_image
