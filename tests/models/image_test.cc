/*
 * Checks how images are saved, read back per entry and split over several statements. Images
 * builds sample rows and Scope builds the object the queries run on, bound to a tenant, shop and
 * entry. SmallLimitHandle stands between the query code and the real store and reports a low
 * parameter limit, which makes the splitting visible with a handful of rows. The remaining tests
 * cover rollback of an entry together with its images, and a statement that fails on a repeated
 * uid.
 */
#include "models/image.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/daily_record.h"
#include "store_fixture.h"

namespace models {
namespace {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

// Forwards to a real handle but reports a small parameter limit and counts
// the statements it runs.
class SmallLimitHandle : public pkg::db::Handle {
 public:
  // The inner handle is borrowed, not owned, and must outlive this object.
  SmallLimitHandle(pkg::db::Handle* inner, int limit) : inner_(inner), limit_(limit) {}
  Status Exec(std::string_view sql, const std::vector<pkg::db::Value>& binds, int64_t* changes) override {
    ++statements;
    // Checked on each call, so a batch that is too large fails the test even though the real
    // store, with its higher limit, would accept it.
    EXPECT_LE(static_cast<int>(binds.size()), limit_);
    return inner_->Exec(sql, binds, changes);
  }
  Status Query(std::string_view sql, const std::vector<pkg::db::Value>& binds, const pkg::db::RowFn& on_row) override {
    ++queries;
    EXPECT_LE(static_cast<int>(binds.size()), limit_);
    return inner_->Query(sql, binds, on_row);
  }
  // The code under test sizes its batches by this number, which is why a small value here forces
  // the split.
  int MaxBoundParameters() override { return limit_; }
  int statements = 0;
  int queries = 0;

 private:
  pkg::db::Handle* inner_;
  int limit_;
};

class ImageTest : public testing::StoreTest {
 protected:
  static std::vector<Image> Images(int n, const std::string& entry, const std::string& shop = "S1") {
    std::vector<Image> out;
    for (int i = 0; i < n; ++i) {
      Image img;
      // Entry, shop and index together make the uid, so calls that differ in entry or shop never
      // collide on the primary key.
      img.UID = entry + "-" + shop + "-" + std::to_string(i);
      img.FileKey = "key" + std::to_string(i);
      img.TenantID = "7";
      img.ShopCode = shop;
      // The insert leaves this column out. The marker text would show up in a read if the value
      // were stored after all.
      img.LocalImagePath = "ignored";
      img.OssImageURL = "20220523/" + std::to_string(i) + ".jpg";
      img.Capacity = 0.25 * i;
      img.DailyRecordUID = entry;
      img.ShootingTime = "2022-05-23 10:11:12";
      img.ImageContent = "门口" + std::to_string(i);
      out.push_back(img);
    }
    return out;
  }
  Image Scope(const std::string& entry, const std::string& shop = "S1") {
    Image q;
    q.Db = store_.get();
    q.TenantID = "7";
    q.ShopCode = shop;
    q.DailyRecordUID = entry;
    return q;
  }
};

TEST_F(ImageTest, SavedRowsReadBackWithinScopeAndEntry) {
  ASSERT_TRUE(Scope("e1").SaveImagesInfo(Images(3, "e1")).ok());
  ASSERT_TRUE(Scope("e1").SaveImagesInfo(Images(1, "e1", "S2")).ok());
  ASSERT_TRUE(Scope("e2").SaveImagesInfo(Images(1, "e2")).ok());

  auto infos = Scope("e1").GetImagesInfo();
  ASSERT_TRUE(infos.ok()) << infos.message();
  ASSERT_EQ(infos->size(), 3u);
  EXPECT_EQ((*infos)[1].ShootingTime, "2022-05-23 10:11:12");
  EXPECT_EQ((*infos)[1].OssImageURL, "20220523/1.jpg");
  EXPECT_EQ((*infos)[1].ImageContent, "门口1");
  auto j = (*infos)[1].ToJson();
  EXPECT_EQ(j.dump(), R"({"shootingTime":"2022-05-23 10:11:12","ossImageURL":"20220523/1.jpg","imageContent":"门口1"})");

  auto details = Scope("e1").GetImageDetailInfo();
  ASSERT_TRUE(details.ok());
  ASSERT_EQ(details->size(), 3u);
  EXPECT_EQ((*details)[2].UID, "e1-S1-2");
  EXPECT_EQ((*details)[2].FileKey, "key2");
  EXPECT_EQ((*details)[2].Capacity, 0.5);
  // The column is NULL in the store and reads back as an empty string.
  EXPECT_EQ((*details)[2].LocalImagePath, "");
  // All five rows count here, 3 + 1 + 1, since this SQL looks past shop and entry.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM image WHERE local_image_path IS NULL"), 5);

  EXPECT_TRUE(Scope("unknown").GetImagesInfo()->empty());
}

// The images of many entries at once are those of each entry alone, in the
// same order, however the entries are split over queries.
TEST_F(ImageTest, ImagesOfManyEntriesMatchEachEntryAlone) {
  // Rows of the entries interleaved, so that store order differs from entry order.
  for (int round = 0; round < 3; ++round) {
    for (const char* entry : {"e3", "e1", "e7", "e2", "e5"}) {
      std::vector<Image> one = Images(1, entry);
      // Images(1, entry) names its only row the same way each time, so without a new uid the
      // second round would break the primary key.
      one[0].UID = std::string(entry) + "-" + std::to_string(round);
      one[0].ImageContent = std::string(entry) + "#" + std::to_string(round);
      ASSERT_TRUE(Scope(entry).SaveImagesInfo(one).ok());
    }
  }
  ASSERT_TRUE(Scope("e1").SaveImagesInfo(Images(1, "e1", "S2")).ok());  // another shop's
  const std::vector<std::string> uids = {"e7", "e1", "e1", "e2", "none", "e3", "e5"};

  SmallLimitHandle small(store_.get(), 5);  // three entries per query beside the scope's two values
  Image q = Scope("");
  q.Db = &small;
  // Five parameters less the two taken by tenant and shop leave three for entry uids.
  EXPECT_EQ(q.UIDsPerQuery(), 3u);
  std::map<std::string, std::vector<std::string>> got;
  std::vector<std::string> order;
  ASSERT_TRUE(q.ForEachImagesInfoOf(uids, [&](const std::string& uid, ImagesInfoVO image) {
                 // The uid is noted only when it changes. An entry whose images came in two runs
                 // would be noted twice, and the set compared at the end would be smaller than
                 // this list.
                 if (order.empty() || order.back() != uid) order.push_back(uid);
                 got[uid].push_back(image.ToJson().dump());
                 return Status::OK();
               }).ok());
  // Seven uids at three per query need three queries. Six would need two, so the repeated e1 is
  // not removed before the split.
  EXPECT_EQ(small.queries, 3);
  for (const char* entry : {"e1", "e2", "e3", "e5", "e7"}) {
    SCOPED_TRACE(entry);
    auto alone = Scope(entry).GetImagesInfo();
    ASSERT_TRUE(alone.ok());
    std::vector<std::string> want;
    for (const ImagesInfoVO& vo : *alone) want.push_back(vo.ToJson().dump());
    // One image from each of the three rounds; the fourth image under e1 belongs to shop S2 and
    // must stay out.
    ASSERT_EQ(want.size(), 3u);
    // An entry named twice within one query still comes once.
    EXPECT_EQ(got[entry], want);
  }
  EXPECT_EQ(got.count("none"), 0u);
  // Grouped: no entry's images come in two runs.
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size());

  Exec("DROP TABLE image");
  EXPECT_FALSE(Scope("").ForEachImagesInfoOf(uids, [](const std::string&, ImagesInfoVO) {
                 return Status::OK();
               }).ok());
}

TEST_F(ImageTest, LargeInsertIsSplitBelowTheParameterLimit) {
  // Two rows take 18 of the 20 parameters and a third would need 27. Five rows therefore go out as
  // 2 + 2 + 1, in three statements.
  SmallLimitHandle small(store_.get(), 20);  // two rows of nine values per statement
  Image q = Scope("e1");
  q.Db = &small;
  ASSERT_TRUE(q.SaveImagesInfo(Images(5, "e1")).ok());
  EXPECT_EQ(small.statements, 3);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM image"), 5);
}

TEST_F(ImageTest, RolledBackEntryLeavesNoRowsEvenBeyondTheRealLimit) {
  // Nine values per row, so ten rows beyond the quotient always exceed one statement. With a limit
  // of 32766, for example, this gives 3640 + 10 = 3650 rows and 32850 values.
  const int rows = store_->MaxBoundParameters() / 9 + 10;
  {
    auto tx = store_->Begin();
    ASSERT_TRUE(tx.ok()) << tx.message();
    DailyRecord entry;
    // The transaction is itself a handle. Both the entry and its images must be written through
    // it, or the rollback would undo only one of them.
    entry.Db = &*tx;
    entry.TenantID = "7";
    entry.ShopCode = "S1";
    auto uid = entry.AddDailyRecord({"w", "c", "o", "t", "k"});
    ASSERT_TRUE(uid.ok());
    Image q = Scope(*uid);
    q.Db = &*tx;
    ASSERT_TRUE(q.SaveImagesInfo(Images(rows, *uid)).ok());
    EXPECT_EQ(q.GetImageDetailInfo()->size(), static_cast<size_t>(rows));  // visible inside the transaction
    ASSERT_TRUE(tx->Rollback().ok());
  }
  EXPECT_EQ(Count("SELECT count(*) AS n FROM image"), 0);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM daily_record"), 0);
}

TEST_F(ImageTest, DuplicateUidFailsTheWholeStatement) {
  auto images = Images(2, "e1");
  // Both rows fit into one statement, so the primary key error on the second also undoes the
  // first, and no row is left.
  images[1].UID = images[0].UID;
  auto s = Scope("e1").SaveImagesInfo(images);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(Count("SELECT count(*) AS n FROM image"), 0);
}

}  // namespace
}  // namespace models
