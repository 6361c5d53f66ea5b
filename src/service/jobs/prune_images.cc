#include "service/jobs/prune_images.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "models/image_retention.h"
#include "service/host/disk_usage.h"
#include "service/snapshots/thumbnail.h"
#include "tavlib/common/log/logger.h"

namespace service::jobs {

namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using tavlib::common::utils::Status;

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The images of whole entries, gathered for one transaction.
struct Batch {
  std::vector<models::ImageFileRow> rows;
  std::unordered_set<std::string> entries;
  uint64_t bytes = 0;  // what their files hold now
};

class Pruner {
 public:
  Pruner(const PruneSetup& setup, PruneReport* report) : s_(setup), report_(report) {}

  // Walks the images oldest first, batching the entries that `eligible`
  // accepts, until `stop` accepts a row or nothing is left. `enough` is told
  // the bytes the batch in hand would free and ends the walk once it says
  // so. False when the store failed.
  template <typename Eligible, typename Stop, typename Enough>
  bool Walk(Eligible eligible, Stop stop, Enough enough) {
    std::string cursor;
    Batch batch;
    for (;;) {
      auto page = models::ImagesInPathOrder(s_.Store, cursor, kPruneScanRows);
      if (!page.ok()) return Fail("读取图片记录失败:" + page.message());
      if (page->empty()) return Flush(&batch);
      bool flushed = false;
      for (const models::RetentionCandidate& c : *page) {
        if (stop(c)) return Flush(&batch);
        cursor = c.OssImageURL;
        if (!c.HasEntry || batch.entries.count(c.DailyRecordUID) > 0 || !eligible(c)) continue;
        if (enough(batch.bytes)) return Flush(&batch);
        auto rows = models::ImageFilesOfEntry(s_.Store, c.DailyRecordUID);
        if (!rows.ok()) return Fail("读取图片记录失败:" + rows.message());
        batch.entries.insert(c.DailyRecordUID);
        for (const models::ImageFileRow& row : *rows) {
          std::error_code ec;
          uint64_t size = fs::file_size(PathOf(s_.ImagePath + row.OssImageURL), ec);
          if (!ec) batch.bytes += size;
          batch.rows.push_back(row);
        }
        if (static_cast<int>(batch.entries.size()) >= kPruneBatchEntries) {
          if (!Flush(&batch)) return false;
          if (enough(0)) return true;
          flushed = true;
          break;  // read on from the cursor: rows later in this page may be gone
        }
      }
      if (!flushed && page->size() < static_cast<size_t>(kPruneScanRows)) return Flush(&batch);
    }
  }

 private:
  bool Fail(std::string why) {
    report_->Failure = std::move(why);
    return false;
  }

  // Deletes the batch's rows in one transaction, then their files, and
  // empties it.
  bool Flush(Batch* batch) {
    Batch b = std::move(*batch);
    *batch = Batch{};
    if (b.rows.empty()) return true;
    auto tx = s_.Store->Begin();
    if (!tx.ok()) return Fail("清理图片开启事务失败:" + tx.message());
    std::vector<std::string> gone;
    for (const models::ImageFileRow& row : b.rows) {
      auto deleted = models::DeleteImageRow(&*tx, row.UID);
      if (!deleted.ok()) {
        (void)tx->Rollback();
        return Fail("清理图片记录失败:" + deleted.message());
      }
      if (*deleted) gone.push_back(row.OssImageURL);
    }
    // A file that another row still names (two rows of one path) stays.
    for (std::string& rel : gone) {
      auto in_use = models::ImagePathInUse(&*tx, rel);
      if (!in_use.ok()) {
        (void)tx->Rollback();
        return Fail("清理图片记录失败:" + in_use.message());
      }
      if (*in_use) rel.clear();
    }
    std::vector<std::string> going;
    for (const std::string& rel : gone)
      if (!rel.empty()) going.push_back(rel);
    if (s_.Images != nullptr) s_.Images->MarkPending(going);
    if (Status s = tx->Commit(); !s.ok()) {
      // Rows still there keep their files; where the commit may still come
      // back, the files stay pending for the next start's sweep.
      if (s_.Images != nullptr && tx->FailedCommitUndone()) s_.Images->Keep(going);
      return Fail("清理图片事务提交失败:" + s.message());
    }
    if (s_.AfterCommit) s_.AfterCommit();
    // Counted by entry only when this run removed rows of it (another run may
    // have been first).
    if (!gone.empty()) report_->Entries += static_cast<int64_t>(b.entries.size());
    for (const std::string& rel : going) {
      image_store::SweepResult removed;
      if (s_.Images != nullptr) {
        s_.Images->RemoveSettled(rel, &removed);
      } else {
        fs::path file = PathOf(s_.ImagePath + rel);
        std::error_code size_ec, rm_ec;
        uint64_t size = fs::file_size(file, size_ec);
        if (fs::remove(file, rm_ec)) {
          removed.Files = 1;
          if (!size_ec) removed.Bytes = size;
        }
      }
      report_->Files += removed.Files;
      report_->BytesFreed += removed.Bytes;
      // Its thumbnail, when the viewer had one made, goes with it.
      std::error_code thumb_ec;
      fs::remove(PathOf(snapshots::ThumbnailPath(s_.ImagePath, rel)), thumb_ec);
    }
    return true;
  }

  const PruneSetup& s_;
  PruneReport* report_;
};

bool UploadRuleAllows(const models::RetentionCandidate& c, const RetentionRules& rules) {
  return c.IsUpload == 1 || rules.PruneNotUploaded;
}

std::string MB(uint64_t bytes) { return std::to_string(bytes / tavlib::common::utils::kBytesPerMiB); }

}  // namespace

PruneReport PruneImages(const PruneSetup& setup) {
  PruneReport report;
  if (!setup.Rules.Enabled() || setup.ImagePath.empty() || setup.Store == nullptr) return report;
  std::optional<uint64_t> free_before = setup.FreeBytes();
  report.FreeBefore = free_before.value_or(0);

  const RetentionRules& rules = setup.Rules;
  bool ok = true;
  if (rules.RetentionDays > 0) {
    const auto cutoff = std::chrono::floor<std::chrono::seconds>(setup.Now) -
                        std::chrono::days(std::min(rules.RetentionDays, kMaxRetentionDays));
    Pruner days(setup, &report);
    ok = days.Walk(
        [&](const models::RetentionCandidate& c) {
          return UploadRuleAllows(c, rules) && c.CreateTime && c.CreateTime->utc < cutoff;
        },
        // Folders are named by the local date of their writes, and an entry
        // is created after its images: once a folder's date lies a whole day
        // past the cutoff (more than any UTC offset), nothing later is old enough.
        [&](const models::RetentionCandidate& c) {
          std::string_view url = c.OssImageURL;
          if (url.size() < 10 || url[0] != '/' || url[9] != '/') return false;
          auto day = image_store::DayFolderDate(url.substr(1, 8));
          return day && *day - std::chrono::days(1) > cutoff;
        },
        [](uint64_t) { return false; });
  }
  if (ok && rules.MinFreeMB > 0) {
    const uint64_t floor = static_cast<uint64_t>(rules.MinFreeMB) * tavlib::common::utils::kBytesPerMiB;
    // A disk that cannot be measured counts as enough: it must not read as full.
    // Measured after every batch; in between, what the batch in hand will free
    // counts, so no more entries go than the floor needs.
    std::optional<uint64_t> free = setup.FreeBytes();
    auto enough = [&](uint64_t pending) {
      if (pending == 0) free = setup.FreeBytes();
      if (!free) report.FreeUnknown = true;
      return !free || *free + pending >= floor;
    };
    if (!enough(0)) {
      Pruner oldest(setup, &report);
      ok = oldest.Walk([&](const models::RetentionCandidate& c) { return UploadRuleAllows(c, rules); },
                       [](const models::RetentionCandidate&) { return false; }, enough);
      report.FloorUnreached = ok && !enough(0);
    }
  }
  if (setup.Images != nullptr) report.Folders = setup.Images->RemoveEmptyDayFolders(setup.Now).Folders;
  report.FreeAfter = setup.FreeBytes().value_or(0);
  return report;
}

std::string PruneSummary(const PruneReport& r) {
  if (r.Entries == 0 && r.Files == 0 && r.Folders == 0) return "";
  char freed[32];
  std::snprintf(freed, sizeof freed, "%.1f", static_cast<double>(r.BytesFreed) / tavlib::common::utils::kBytesPerMiB);
  return "图片清理:条目" + std::to_string(r.Entries) + "条,文件" + std::to_string(r.Files) + "个,空文件夹" +
         std::to_string(r.Folders) + "个,释放" + freed + "MB,剩余空间:" + MB(r.FreeBefore) + "MB -> " +
         MB(r.FreeAfter) + "MB";
}

std::string FloorUnreachedLine(const PruneReport& r, int32_t min_free_mb, bool prune_not_uploaded) {
  if (!r.FloorUnreached) return "";
  std::string line = "图片清理:剩余空间" + MB(r.FreeAfter) + "MB仍低于MinFreeMB " + std::to_string(min_free_mb) +
                     "MB,已没有可清理的图片";
  if (!prune_not_uploaded) line += "(未上传云端的条目不清理,见PruneNotUploaded)";
  return line;
}

void PruneImages(pkg::db::Store* store, image_store::ImageStore& images, const RetentionRules& rules,
                 system_clock::time_point now) {
  PruneSetup setup;
  setup.Store = store;
  setup.Images = &images;
  setup.ImagePath = images.Folder();
  setup.Rules = rules;
  setup.Now = now;
  setup.FreeBytes = [&setup]() -> std::optional<uint64_t> {
    host::DiskStatus st = host::DiskUsage(setup.ImagePath);
    if (st.All == 0) return std::nullopt;  // not measurable
    // The floor is about what uploads can still write: blocks kept for root
    // do not count when the service runs as an ordinary user.
    return st.Available;
  };
  PruneReport report = PruneImages(setup);
  using tavlib::common::log::Logger;
  if (!report.Failure.empty()) Logger.Error(report.Failure);
  if (report.FreeUnknown) Logger.Error("图片清理:无法读取图片文件夹所在磁盘的剩余空间,MinFreeMB未生效:" + setup.ImagePath);
  if (std::string line = PruneSummary(report); !line.empty()) Logger.Info(line);
  if (std::string line = FloorUnreachedLine(report, rules.MinFreeMB, rules.PruneNotUploaded); !line.empty())
    Logger.Info(line);
}

}  // namespace service::jobs
