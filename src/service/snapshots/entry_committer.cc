#include "service/snapshots/entry_committer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "models/daily_record.h"
#include "models/image.h"
#include "service/transaction.h"
#include "tavlib/common/log/logger.h"

namespace service::snapshots {

namespace {

using tavlib::common::log::Logger;
using tavlib::common::utils::Status;

constexpr const char* kImagesNotSaved = "图片保存失败";

std::vector<std::string> FilesOf(const PendingEntry& pending) {
  std::vector<std::string> files;
  files.reserve(pending.Entry.ImagesVOList.size());
  for (const auto& vo : pending.Entry.ImagesVOList) files.push_back(vo.OssImageURL);
  return files;
}

// The inner step, with an unexpected fault (an allocation failure above all)
// turned into the empty result that the upload answers as a failure.
Result<std::string> InsertGuarded(pkg::db::Tx* tx, PendingEntry* pending) {
  try {
    return InsertEntry(tx, pending);
  } catch (const std::exception& e) {
    Logger.Error(std::string("保存日志中断: ") + e.what());
  } catch (...) {
    Logger.Error("保存日志中断");
  }
  return Interrupted();
}

}  // namespace

Result<std::string> InsertEntry(pkg::db::Handle* h, PendingEntry* pending) {
  SaveImagesInfoAndLogDTO& entry = pending->Entry;
  models::DailyRecord daily;
  daily.Db = h;
  daily.TenantID = pending->TenantID;
  daily.ShopCode = pending->ShopCode;
  auto uid = daily.AddDailyRecord(entry.DailyRecord());
  if (!uid.ok() || uid->empty()) {
    if (!uid.ok()) Logger.Error(uid.message());
    return Failed("青岚触发日志保存失败");
  }

  if (!entry.ImagesVOList.empty()) {
    entry.FinishImageRows(pending->TenantID, pending->ShopCode, *uid);
    models::Image images;
    images.Db = h;
    images.TenantID = pending->TenantID;
    images.ShopCode = pending->ShopCode;
    Status s = images.SaveImagesInfo(entry.ImagesVOList);
    if (!s.ok()) {
      Logger.Error(s.message());
      return Failed("青岚日志图片保存失败");
    }
  }
  return std::string("保存图片记录和日志成功");
}

Result<std::string> EntryCommitter::Store(PendingEntry pending) {
  Slot slot{&pending};
  std::unique_lock<std::mutex> lock(mu_);
  queue_.push_back(&slot);
  // Takes up to kMaxGroupEntries of `from`, oldest first, with `own` always among them.
  auto take = [&](std::vector<Slot*>& from) {
    const size_t n = std::min(from.size(), kMaxGroupEntries);
    std::vector<Slot*> group(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
    from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
    if (std::find(group.begin(), group.end(), &slot) == group.end()) {
      from.erase(std::find(from.begin(), from.end(), &slot));
      from.insert(from.begin(), group.back());
      group.back() = &slot;
    }
    return group;
  };
  for (;;) {
    cv_.wait(lock, [&] {
      return slot.At == Stage::kDone || (slot.At == Stage::kQueued && !flushing_) ||
             (slot.At == Stage::kFlushed && !committing_);
    });
    if (slot.At == Stage::kDone) return std::move(slot.Answer);
    if (slot.At == Stage::kQueued) {
      // This caller flushes the files of everything queued meanwhile.
      flushing_ = true;
      std::vector<Slot*> group = take(queue_);
      for (Slot* s : group) s->At = Stage::kFlushing;
      lock.unlock();
      Status flushed = Status::Error("flush cut off");
      try {
        flushed = FlushGroup(group);
      } catch (...) {
        // Counts as a failed flush: the group is refused, never left unanswered.
      }
      lock.lock();
      for (Slot* s : group) {
        s->Flushed = flushed;
        s->At = Stage::kFlushed;
        flushed_.push_back(s);
      }
      flushing_ = false;
      cv_.notify_all();
      continue;
    }
    // Flushed, and no commit in flight: this caller commits every flushed entry.
    committing_ = true;
    ++groups_;
    std::vector<Slot*> group = take(flushed_);
    lock.unlock();
    try {
      CommitGroup(group);
    } catch (...) {
      // Nothing may leave a group without its answers, or its callers would
      // wait for ever: a slot not yet answered keeps its cut-off answer.
    }
    lock.lock();
    for (Slot* s : group) s->At = Stage::kDone;
    committing_ = false;
    cv_.notify_all();
  }
}

size_t EntryCommitter::Groups() {
  std::lock_guard<std::mutex> lock(mu_);
  return groups_;
}

Status EntryCommitter::FlushGroup(const std::vector<Slot*>& group) {
  // Every file of the group with its folder entries (and a new day folder's
  // own entry), before any row can name them.
  const bool any_files = std::any_of(group.begin(), group.end(),
                                     [](Slot* s) { return !s->Pending->Entry.ImagesVOList.empty(); });
  return any_files ? images_->Flush() : Status::OK();
}

void EntryCommitter::CommitGroup(std::vector<Slot*> group) {
  auto discard = [&](Slot* s) { images_->Discard(FilesOf(*s->Pending)); };
  // Entries whose files could not be flushed are refused before the transaction.
  std::vector<Slot*> unflushed;
  for (Slot* s : group)
    if (!s->Flushed.ok()) unflushed.push_back(s);
  if (!unflushed.empty()) {
    Logger.Error(unflushed.front()->Flushed.message());
    for (Slot* s : unflushed) {
      s->Answer = Failed(kImagesNotSaved);
      discard(s);
    }
    group.erase(std::remove_if(group.begin(), group.end(), [](Slot* s) { return !s->Flushed.ok(); }), group.end());
    if (group.empty()) return;
  }
  auto fail_all = [&](const Error& error, bool files_go) {
    for (Slot* s : group) {
      s->Answer = error;
      if (files_go) discard(s);
    }
  };

  auto tx = BeginTransaction(store_, kSaveLogTexts, Cause::kLogged);
  if (!tx.ok()) {
    fail_all(tx.error(), true);
    return;
  }

  if (group.size() == 1) {
    Slot* s = group.front();
    s->Answer = InsertGuarded(&*tx, s->Pending);
    if (!s->Answer.ok()) {
      if (auto back = RollBackTransaction(*tx, kSaveLogTexts, Cause::kLogged); !back.ok()) {
        // The entry may still be stored: its files stay, pending, for the next start's sweep.
        s->Answer = back.error();
        return;
      }
      discard(s);
      return;
    }
  } else {
    // Each entry behind its own savepoint: one that fails is taken back alone.
    for (Slot* s : group) {
      Status mark = tx->Exec("SAVEPOINT entry");
      Result<std::string> inner = mark.ok() ? InsertGuarded(&*tx, s->Pending) : Failed(kSaveLogBeginFailed);
      if (!mark.ok()) Logger.Error(mark.message());
      if (inner.ok()) {
        if (Status kept = tx->Exec("RELEASE entry"); !kept.ok()) {
          Logger.Error(kept.message());
          inner = Failed(kSaveLogTexts.RollbackFailed);
        } else {
          s->Answer = std::move(inner);
          continue;
        }
      }
      Status back = mark.ok() ? tx->Exec("ROLLBACK TO entry") : Status::OK();
      if (back.ok() && mark.ok()) back = tx->Exec("RELEASE entry");
      if (!back.ok()) {
        // The transaction is in no known state: none of the group is stored.
        Logger.Error(back.message());
        auto all_back = RollBackTransaction(*tx, kSaveLogTexts, Cause::kLogged);
        fail_all(Failed(kSaveLogTexts.RollbackFailed), all_back.ok());
        return;
      }
      s->Answer = std::move(inner);
      discard(s);  // rolled back to before it: surely not stored
    }
  }

  std::vector<Slot*> stored;
  for (Slot* s : group)
    if (s->Answer.ok()) stored.push_back(s);
  if (stored.empty()) {
    (void)RollBackTransaction(*tx, kSaveLogTexts, Cause::kLogged);
    return;
  }
  // Second flush: the rows of the whole group in one commit.
  if (auto committed = CommitTransaction(*tx, kSaveLogTexts, Cause::kLogged); !committed.ok()) {
    const bool undone = tx->FailedCommitUndone();
    for (Slot* s : stored) {
      s->Answer = committed.error();
      // Where the commit could still come back the files stay pending: the
      // next start's sweep removes them unless a row names them.
      if (undone) discard(s);
    }
    return;
  }
  for (Slot* s : stored) images_->Keep(FilesOf(*s->Pending));
}

}  // namespace service::snapshots
