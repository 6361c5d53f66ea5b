/*
 * Runs EntryCommitter against a migrated store and an image store on disk. Entry writes the image
 * files first and returns a PendingEntry that names them; Store then either commits the rows and
 * keeps the files, or fails and takes the files back. Each test therefore compares rows, files on
 * disk and the pending count, which must return to zero either way. Failures are provoked by
 * repeating image uids or by closing the store.
 */
#include "service/snapshots/entry_committer.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "models/store_fixture.h"

namespace service::snapshots {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EntryCommitterTest : public models::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RunMigrate();
    fs::create_directories(images_);
    auto opened = image_store::ImageStore::Open(images_, dir_ / "quellin.pending");
    ASSERT_TRUE(opened.ok()) << opened.message();
    images_store_ = std::move(*opened);
    committer_ = std::make_unique<EntryCommitter>(store_.get(), images_store_.get());
  }
  // An entry of `worker` with `files` images written; image uids are
  // "<image_uid>-<n>", so two entries given one image_uid collide.
  PendingEntry Entry(const std::string& worker, int files, const std::string& image_uid) {
    PendingEntry p;
    p.TenantID = "7";
    p.ShopCode = "S1";
    p.Entry.WorkerID = worker;
    p.Entry.Content = "c";
    p.Entry.ComputerName = "PC";
    p.Entry.TriggerCondition = "t";
    p.Entry.KeyID = "k";
    for (int i = 0; i < files; ++i) {
      // The file exists from here on, before Store is called, so a refused entry has files to
      // remove.
      auto rel = images_store_->Create("bytes of " + worker);
      EXPECT_TRUE(rel.ok()) << rel.message();
      ImagesVO vo;
      vo.UID = image_uid + "-" + std::to_string(i);
      vo.OssImageURL = *rel;
      p.Entry.ImagesVOList.push_back(vo);
    }
    return p;
  }
  std::string Value(const std::string& sql) {
    // The callback overwrites this for each row, so queries should yield one row. No row gives an
    // empty string, and counts are compared as text.
    std::string out;
    EXPECT_TRUE(store_
                    ->Query(sql, {},
                            [&](const pkg::db::Row& r) {
                              out = r.Text("v");
                              return tavlib::common::utils::Status::OK();
                            })
                    .ok());
    return out;
  }
  size_t Files() {
    size_t n = 0;
    // Adds 1 for a regular file and 0 for a folder, so subfolders do not count.
    for (const auto& e : fs::recursive_directory_iterator(images_)) n += e.is_regular_file();
    return n;
  }

  const std::string images_ = dir_ / "images";
  std::unique_ptr<image_store::ImageStore> images_store_;
  // Declared after the image store, so it is destroyed before the object whose raw pointer it
  // holds.
  std::unique_ptr<EntryCommitter> committer_;
};

TEST_F(EntryCommitterTest, AloneAnEntryIsStoredWithItsImagesAndSettled) {
  auto d = committer_->Store(Entry("w1", 3, "a"));
  ASSERT_TRUE(d.ok()) << d.error().Message;
  EXPECT_EQ(*d, "保存图片记录和日志成功");
  EXPECT_EQ(Value("SELECT count(*) AS v FROM image WHERE daily_record_uid = (SELECT uid FROM daily_record)"), "3");
  EXPECT_EQ(images_store_->PendingCount(), 0u);
  // Its own failure (an image row that cannot be inserted) takes back the entry and its files.
  auto again = committer_->Store(Entry("w2", 2, "a"));
  // Both entries use the uid stem "a", so the image a-0 of w2 repeats one already stored. The
  // three files counted below are those of w1.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Message, "青岚日志图片保存失败");
  EXPECT_EQ(Value("SELECT count(*) AS v FROM daily_record"), "1");
  EXPECT_EQ(Files(), 3u);
  EXPECT_EQ(images_store_->PendingCount(), 0u);
}

// Entries that queue while a group is stored form the next group: one
// transaction for all, and one that fails leaves its neighbours stored.
TEST_F(EntryCommitterTest, QueuedEntriesShareTheNextGroupAndFailAlone) {
  auto held = store_->Begin();  // holds the writer gate: the first group waits for it
  ASSERT_TRUE(held.ok());
  // One slot per upload, empty until its Store returns. Each thread writes only its own slot and
  // the slots are read after the joins, so no lock is needed.
  std::vector<std::optional<Result<std::string>>> results(5);
  std::vector<std::thread> uploads;
  uploads.emplace_back([&] { results[0] = committer_->Store(Entry("first", 1, "f")); });
  // Lets the first upload reach the gate as a group of its own. The longer pause below lets the
  // other four queue behind it before the rollback opens the gate. Without these pauses the
  // entries could be grouped differently and the count of two groups might not hold.
  std::this_thread::sleep_for(100ms);
  const std::vector<std::pair<std::string, std::string>> queued = {{"b", "x"}, {"c", "x"}, {"d", "d"}, {"e", "e"}};
  for (size_t i = 0; i < queued.size(); ++i) {
    PendingEntry p = Entry(queued[i].first, 2, queued[i].second);
    // Index i is copied because the loop goes on changing it, and slot 0 belongs to the first
    // upload. The lambda is mutable so that its own p can be moved into Store.
    uploads.emplace_back([&, i, p = std::move(p)]() mutable { results[i + 1] = committer_->Store(std::move(p)); });
  }
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(held->Rollback().ok());
  for (auto& t : uploads) t.join();

  EXPECT_EQ(committer_->Groups(), 2u);
  // "b" and "c" share image uids: whichever came second failed, alone.
  int failed = 0;
  for (const auto& d : results) {
    ASSERT_TRUE(d.has_value());
    if (d->ok()) continue;
    ++failed;
    EXPECT_EQ(d->error().Message, "青岚日志图片保存失败");
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(Value("SELECT count(*) AS v FROM daily_record"), "4");
  // One image of "first" plus two for each of the three stored entries among the queued four: 1 +
  // 3 * 2 = 7.
  EXPECT_EQ(Value("SELECT count(*) AS v FROM image"), "7");
  EXPECT_EQ(Files(), 7u);
  EXPECT_EQ(images_store_->PendingCount(), 0u);
}

TEST_F(EntryCommitterTest, AStoreThatCannotBeginRefusesTheGroupAndRemovesItsFiles) {
  ASSERT_TRUE(store_->Close().ok());
  // Entry still writes its two files with the database closed, so finding none below means the
  // refusal removed them.
  auto d = committer_->Store(Entry("w", 2, "a"));
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().Message, "保存日志开启事务失败");
  EXPECT_EQ(Files(), 0u);
  EXPECT_EQ(images_store_->PendingCount(), 0u);
}

}  // namespace
}  // namespace service::snapshots
