#include "service/jobs/prune_images.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "models/store_fixture.h"
#include "pkg/db/store.h"
#include "service/image_store/image_store.h"
#include "service/jobs/image_sweep.h"
#include "service/snapshots/thumbnail.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/datetime.h"

namespace service::jobs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using tavlib::common::utils::FormatStoredTime;
using tavlib::common::utils::Time;

// The run's present moment.
const system_clock::time_point kNow = sys_days(year(2024) / 5 / 20) + hours(12);
constexpr uint64_t kImageBytes = 100 * 1024;
constexpr int kImagesPerEntry = 3;

std::string DayName(system_clock::time_point t) {
  year_month_day d{floor<days>(t)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

struct Seed {
  std::string uid;
  int age_days;  // created this many days before kNow
  int is_upload;
};

class PruneImagesTest : public models::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fs::create_directories(images_);
    OpenImages();
  }
  void OpenImages() {
    images_store_.reset();
    auto opened = image_store::ImageStore::Open(images_, dir_ / "quellin.pending");
    ASSERT_TRUE(opened.ok()) << opened.message();
    images_store_ = std::move(*opened);
  }
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(store_
                    ->Query(sql, {},
                            [&](const pkg::db::Row& r) {
                              out.push_back(r.Text("v"));
                              return tavlib::common::utils::Status::OK();
                            })
                    .ok());
    return out;
  }

  // Writes a file of `bytes` bytes, last written at `t`.
  void PutFile(const std::string& rel, uint64_t bytes, system_clock::time_point t) {
    fs::path p = fs::path(images_ + rel);
    fs::create_directories(p.parent_path());
    support::WriteFile(p.string(), std::string(bytes, 'j'));
    fs::last_write_time(p, file_clock::from_sys(time_point_cast<file_clock::duration>(t)));
  }

  // An entry with its image rows and files, the images written a second
  // before the entry, as an upload does.
  void Add(const Seed& s) {
    system_clock::time_point created = kNow - days(s.age_days);
    Exec("INSERT INTO daily_record (uid, tenant_id, shop_code, worker_id, content, state, image_origin, "
         "trigger_condition, key_id, create_time, is_upload) VALUES (?, '7', 'S1', 'w', 'c', 0, 'PC/cam', 't', 'k', ?, ?)",
         {s.uid, FormatStoredTime(Time{created, 0}), static_cast<int64_t>(s.is_upload)});
    const int64_t secs = duration_cast<seconds>((created - seconds(1)).time_since_epoch()).count();
    for (int i = 0; i < kImagesPerEntry; ++i) {
      std::string rel = "/" + DayName(created) + "/" + std::to_string(secs) + std::to_string(100000 + serial_++) + ".jpeg";
      Exec("INSERT INTO image (uid, tenant_id, shop_code, oss_image_url, capacity, daily_record_uid) "
           "VALUES (?, '7', 'S1', ?, 0.1, ?)",
           {s.uid + "-" + std::to_string(i), rel, s.uid});
      PutFile(rel, kImageBytes, created - seconds(1));
    }
  }
  void AddAll(const std::vector<Seed>& seeds) {
    for (const Seed& s : seeds) Add(s);
  }

  // Entries that still have image rows, in uid order.
  std::set<std::string> WithImages() {
    auto v = Column("SELECT DISTINCT daily_record_uid AS v FROM image");
    return {v.begin(), v.end()};
  }
  std::set<std::string> Uids(const std::vector<Seed>& seeds) {
    std::set<std::string> out;
    for (const Seed& s : seeds) out.insert(s.uid);
    return out;
  }
  // Every row names a file and every image file has a row.
  void ExpectRowsAndFilesAgree() {
    std::set<std::string> rows;
    for (const std::string& rel : Column("SELECT oss_image_url AS v FROM image")) {
      rows.insert(rel);
      EXPECT_TRUE(fs::exists(images_ + rel)) << "row without file: " << rel;
    }
    for (const auto& e : fs::recursive_directory_iterator(images_)) {
      if (!e.is_regular_file()) continue;
      std::string rel = e.path().string().substr(images_.size());
      EXPECT_TRUE(rows.count(rel)) << "file without row: " << rel;
    }
  }
  uint64_t UsedBytes() {
    uint64_t used = 0;
    for (const auto& e : fs::recursive_directory_iterator(images_)) {
      if (e.is_regular_file()) used += e.file_size();
    }
    return used;
  }

  // A disk of `capacity` bytes that holds the image files and nothing else.
  PruneSetup Setup(RetentionRules rules, uint64_t capacity = 1ull << 40) {
    PruneSetup s;
    s.Store = store_.get();
    s.Images = images_store_.get();
    s.ImagePath = images_;
    s.Rules = rules;
    s.Now = kNow;
    s.FreeBytes = [this, capacity]() -> std::optional<uint64_t> { return capacity - UsedBytes(); };
    return s;
  }

  const std::string images_ = dir_ / "images";
  std::unique_ptr<image_store::ImageStore> images_store_;
  int serial_ = 0;
};

const std::vector<Seed> kAges = {
    {"e40", 40, 1}, {"e10", 10, 1}, {"e8", 8, 1}, {"e6", 6, 1}, {"e1", 1, 1}, {"e0", 0, 1},
};

TEST_F(PruneImagesTest, RetentionDaysRemovesTheImagesOfOlderEntriesOnly) {
  AddAll(kAges);
  PruneReport r = PruneImages(Setup({.RetentionDays = 7}));
  EXPECT_EQ(r.Failure, "");
  EXPECT_EQ(WithImages(), (std::set<std::string>{"e6", "e1", "e0"}));
  EXPECT_EQ(r.Entries, 3);
  EXPECT_EQ(r.Files, 3 * kImagesPerEntry);
  EXPECT_EQ(r.BytesFreed, 3 * kImagesPerEntry * kImageBytes);
  EXPECT_FALSE(r.FloorUnreached);
  // Work-log entries always stay; their emptied day folders go.
  EXPECT_EQ(Column("SELECT count(*) AS v FROM daily_record"), std::vector<std::string>{"6"});
  EXPECT_FALSE(fs::exists(images_ + "/" + DayName(kNow - days(40))));
  EXPECT_FALSE(fs::exists(images_ + "/" + DayName(kNow - days(10))));
  EXPECT_TRUE(fs::exists(images_ + "/" + DayName(kNow - days(6))));
  EXPECT_EQ(r.Folders, 3);
  ExpectRowsAndFilesAgree();

  // A second run finds nothing more and says nothing.
  PruneReport again = PruneImages(Setup({.RetentionDays = 7}));
  EXPECT_EQ(PruneSummary(again), "");
}

TEST_F(PruneImagesTest, AThumbnailGoesWithItsImage) {
  AddAll({{"old", 40, 1}, {"new", 0, 1}});
  std::map<std::string, std::string> thumbs;  // image -> thumbnail
  for (const std::string& rel : Column("SELECT oss_image_url AS v FROM image")) {
    const std::string thumb = snapshots::ThumbnailPath(images_, rel);
    fs::create_directories(fs::path(thumb).parent_path());
    support::WriteFile(thumb, "small");
    thumbs[rel] = thumb;
  }
  PruneReport r = PruneImages(Setup({.RetentionDays = 7}));
  EXPECT_EQ(r.Failure, "");
  EXPECT_EQ(r.Files, kImagesPerEntry);  // thumbnails are not counted as images
  for (const auto& [rel, thumb] : thumbs) EXPECT_EQ(fs::exists(images_ + rel), fs::exists(thumb)) << rel;
  EXPECT_EQ(WithImages(), (std::set<std::string>{"new"}));
}

TEST_F(PruneImagesTest, RetentionsBeyondAnyAgeKeepEverything) {
  AddAll(kAges);
  for (int32_t days : {kMaxRetentionDays, kMaxRetentionDays + 1, 200000, INT32_MAX}) {
    PruneReport r = PruneImages(Setup({.RetentionDays = days}));
    EXPECT_EQ(r.Entries, 0) << days;
    EXPECT_EQ(WithImages().size(), kAges.size()) << days;
  }
}

TEST_F(PruneImagesTest, OnlyUploadedEntriesLoseImagesUnlessPruneNotUploaded) {
  const std::vector<Seed> seeds = {{"old-sent", 30, 1}, {"old-unsent", 30, 0}, {"new-unsent", 1, 0}};
  struct Case {
    RetentionRules rules;
    uint64_t capacity;
    std::set<std::string> kept;
  };
  const uint64_t tight = 9 * kImageBytes;  // all files fill the disk: free space 0
  const std::vector<Case> cases = {
      {{.RetentionDays = 7}, 1ull << 40, {"old-unsent", "new-unsent"}},
      {{.RetentionDays = 7, .PruneNotUploaded = true}, 1ull << 40, {"new-unsent"}},
      {{.MinFreeMB = 1}, tight, {"old-unsent", "new-unsent"}},
      {{.MinFreeMB = 1, .PruneNotUploaded = true}, tight, {}},
  };
  for (const Case& c : cases) {
    Exec("DELETE FROM image");
    Exec("DELETE FROM daily_record");
    fs::remove_all(images_);
    fs::create_directories(images_);
    AddAll(seeds);
    PruneReport r = PruneImages(Setup(c.rules, c.capacity));
    EXPECT_EQ(WithImages(), c.kept) << c.rules.RetentionDays << "/" << c.rules.MinFreeMB << "/"
                                    << c.rules.PruneNotUploaded;
    ExpectRowsAndFilesAgree();
  }
}

TEST_F(PruneImagesTest, TheFloorRemovesTheOldestEntriesUntilThereIsEnoughFreeSpace) {
  // 40 entries of 300 KB on a 16 MiB disk: 11.7 MiB used, 4.3 MiB free.
  std::vector<Seed> seeds;
  for (int i = 0; i < 40; ++i) seeds.push_back({"e" + std::to_string(100 + i), 60 - i, 1});
  AddAll(seeds);
  const uint64_t capacity = 16 * tavlib::common::utils::kBytesPerMiB;
  PruneReport r = PruneImages(Setup({.MinFreeMB = 8}, capacity));
  // 8 MiB free needs 3.7 MiB more: 13 entries of 300 KB, the 13 oldest.
  EXPECT_EQ(WithImages(), Uids(std::vector<Seed>(seeds.begin() + 13, seeds.end())));
  EXPECT_EQ(r.Entries, 13);
  EXPECT_GE(capacity - UsedBytes(), 8 * tavlib::common::utils::kBytesPerMiB);
  EXPECT_EQ(r.FreeBefore, capacity - 40 * 3 * kImageBytes);
  EXPECT_EQ(r.FreeAfter, capacity - UsedBytes());
  EXPECT_FALSE(r.FloorUnreached);
  ExpectRowsAndFilesAgree();
}

TEST_F(PruneImagesTest, BothRulesFirstAgeThenTheFloor) {
  AddAll(kAges);
  // 18 files of 100 KB on a 2.5 MB disk leave 0.66 MB free; the days rule
  // removes e40, e10 and e8 (1.5 MB free), the floor of 2 MiB then e6 and e1.
  PruneReport r = PruneImages(Setup({.RetentionDays = 7, .MinFreeMB = 2}, 2500000));
  EXPECT_EQ(WithImages(), (std::set<std::string>{"e0"}));
  EXPECT_EQ(r.Entries, 5);
  ExpectRowsAndFilesAgree();
}

TEST_F(PruneImagesTest, AFloorThatCannotBeReachedIsSaidOnce) {
  AddAll({{"sent", 5, 1}, {"unsent", 5, 0}});
  PruneReport r = PruneImages(Setup({.MinFreeMB = 100}, 10 * tavlib::common::utils::kBytesPerMiB));
  EXPECT_TRUE(r.FloorUnreached);
  EXPECT_EQ(WithImages(), (std::set<std::string>{"unsent"}));
  EXPECT_EQ(PruneSummary(r), "图片清理:条目1条,文件3个,空文件夹0个,释放0.3MB,剩余空间:9MB -> 9MB");
  EXPECT_EQ(FloorUnreachedLine(r, 100, false),
            "图片清理:剩余空间9MB仍低于MinFreeMB 100MB,已没有可清理的图片(未上传云端的条目不清理,见PruneNotUploaded)");
  EXPECT_EQ(FloorUnreachedLine(r, 100, true), "图片清理:剩余空间9MB仍低于MinFreeMB 100MB,已没有可清理的图片");
  PruneReport fine = PruneImages(Setup({.MinFreeMB = 1}, 10 * tavlib::common::utils::kBytesPerMiB));
  EXPECT_EQ(FloorUnreachedLine(fine, 1, false), "");
}

TEST_F(PruneImagesTest, ADiskThatCannotBeMeasuredIsNotTakenForAFullOne) {
  AddAll({{"sent", 5, 1}});
  PruneSetup s = Setup({.MinFreeMB = 100});
  s.FreeBytes = []() -> std::optional<uint64_t> { return std::nullopt; };
  PruneReport r = PruneImages(s);
  EXPECT_TRUE(r.FreeUnknown);
  EXPECT_FALSE(r.FloorUnreached);
  EXPECT_EQ(WithImages(), (std::set<std::string>{"sent"}));
}

TEST_F(PruneImagesTest, OffByDefaultTouchesNothing) {
  AddAll(kAges);
  PutFile("/20240101/1704067200123456.jpeg", 10, kNow - days(100));  // an orphan
  fs::create_directories(images_ + "/20240102");
  for (RetentionRules rules : {RetentionRules{}, RetentionRules{.RetentionDays = -3, .MinFreeMB = -1}}) {
    PruneReport r = PruneImages(Setup(rules, 1));
    EXPECT_EQ(PruneSummary(r), "");
    EXPECT_EQ(r.Files, 0);
  }
  EXPECT_EQ(WithImages().size(), kAges.size());
  EXPECT_TRUE(fs::exists(images_ + "/20240101/1704067200123456.jpeg"));
  EXPECT_TRUE(fs::exists(images_ + "/20240102"));
}

TEST_F(PruneImagesTest, FilesNoRowNamesStayAndOnlyOldEmptyDayFoldersGo) {
  AddAll({{"recent", 0, 0}});
  const seconds offset(tavlib::common::utils::Now().offset_seconds);
  const std::string yesterday = DayName(kNow + offset - days(1));  // local, as upload names folders
  // Files without a row may be another service's on a shared folder, or
  // those of entries a restored database does not hold yet: never pruned.
  const std::vector<std::string> files = {
      "/20240510/1715300000111111.jpeg", "/" + DayName(kNow) + "/1716206400222222.jpeg", "/20240510/notes.txt",
      "/old/1715300000555555.jpeg",     "/1715300000666666.jpeg",
  };
  for (const std::string& f : files) PutFile(f, 7, kNow - days(10));
  fs::create_directories(images_ + "/20240401");      // empty and old: goes
  fs::create_directories(images_ + "/" + yesterday);  // yesterday's, empty: an upload may be about to use it
  PruneReport r = PruneImages(Setup({.RetentionDays = 30}));
  for (const std::string& f : files) EXPECT_TRUE(fs::exists(images_ + f)) << f;
  EXPECT_EQ(r.Files, 0);
  EXPECT_EQ(r.Entries, 0);
  EXPECT_FALSE(fs::exists(images_ + "/20240401"));
  EXPECT_TRUE(fs::exists(images_ + "/" + yesterday));
  EXPECT_EQ(WithImages(), (std::set<std::string>{"recent"}));
}

TEST_F(PruneImagesTest, TwoRowsOfOnePathKeepTheFileUntilTheLastGoes) {
  AddAll({{"old", 30, 1}, {"new", 1, 1}});
  std::string rel = Column("SELECT oss_image_url AS v FROM image WHERE daily_record_uid = 'old' LIMIT 1").at(0);
  std::string own = Column("SELECT oss_image_url AS v FROM image WHERE uid = 'new-0'").at(0);
  Exec("UPDATE image SET oss_image_url = ? WHERE uid = 'new-0'", {rel});
  fs::remove(images_ + own);
  PruneImages(Setup({.RetentionDays = 7}));
  EXPECT_EQ(WithImages(), (std::set<std::string>{"new"}));
  EXPECT_TRUE(fs::exists(images_ + rel));
  ExpectRowsAndFilesAgree();
}

TEST_F(PruneImagesTest, KilledBetweenCommitAndFileRemovalLeavesOnlyFilesThatTheNextRunSweeps) {
  // More entries than two batches, all past their retention.
  std::vector<Seed> seeds;
  for (int i = 0; i < kPruneBatchEntries * 2 + 5; ++i) seeds.push_back({"e" + std::to_string(100 + i), 40 - i % 5, 1});
  AddAll(seeds);
  // The child opens the file afresh; no connection of this process may cross the fork.
  ASSERT_TRUE(store_->Close().ok());
  store_.reset();

  images_store_.reset();  // the child is the one process keeping the journal now
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // A process of its own with its own connections, killed as a power cut
    // or kill -9 would end it: after the second batch's commit.
    auto store = pkg::db::Store::Open(dir_ / "quellin.db");
    if (!store.ok()) _exit(3);
    OpenImages();
    PruneSetup s = Setup({.RetentionDays = 7});
    s.Store = store->get();
    int commits = 0;
    s.AfterCommit = [&] {
      if (++commits == 2) raise(SIGKILL);
    };
    PruneImages(s);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  auto reopened = pkg::db::Store::Open(dir_ / "quellin.db");
  ASSERT_TRUE(reopened.ok()) << reopened.message();
  store_ = std::move(*reopened);

  // Two batches' rows are gone, the first batch's files too; the second's stay.
  EXPECT_EQ(WithImages().size(), seeds.size() - 2 * kPruneBatchEntries);
  for (const std::string& rel : Column("SELECT oss_image_url AS v FROM image")) EXPECT_TRUE(fs::exists(images_ + rel));
  uint64_t orphans = UsedBytes() / kImageBytes - Column("SELECT uid AS v FROM image").size();
  EXPECT_EQ(orphans, static_cast<uint64_t>(kPruneBatchEntries * kImagesPerEntry));

  // The next start: the sweep finishes the cut-off batch, the run the rest.
  OpenImages();
  image_store::SweepResult swept = SweepImageLeftovers(store_.get(), *images_store_);
  EXPECT_EQ(swept.Files, kPruneBatchEntries * kImagesPerEntry);
  PruneReport r = PruneImages(Setup({.RetentionDays = 7}));
  EXPECT_EQ(r.Failure, "");
  EXPECT_TRUE(WithImages().empty());
  EXPECT_EQ(r.Files, static_cast<int64_t>(seeds.size() * kImagesPerEntry - 2 * kPruneBatchEntries * kImagesPerEntry));
  ExpectRowsAndFilesAgree();
  EXPECT_EQ(Column("SELECT count(*) AS v FROM daily_record"), std::vector<std::string>{std::to_string(seeds.size())});
}

TEST_F(PruneImagesTest, TheJobLogsOneLinePerRunThatRemovedSomething) {
  testing::LogCapture log;
  AddAll(kAges);
  const auto now = std::chrono::system_clock::now();
  PruneImages(store_.get(), *images_store_, {.RetentionDays = 7}, now);
  PruneImages(store_.get(), *images_store_, {.RetentionDays = 7}, now);
  auto lines = log.Messages("info");
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  // The job's present is the real clock: every seeded entry is past 7 days.
  EXPECT_EQ(lines[0].rfind("图片清理:条目6条,文件18个,空文件夹6个,释放1.8MB,剩余空间:", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace service::jobs
