/*
 * Drives the upload service from a filled DTO down to rows and files, then reads the images back
 * through GetImagesInfo. Valid supplies an upload that passes, and each test changes one thing
 * about it, the service or the store. The fixture owns the image store and the committer that the
 * service borrows, while the database and the tenant and shop travel in the Scope. Refusals for an
 * empty field carry kInvalid; a valid upload that cannot be stored carries kFailed.
 */
#include "service/snapshots/quellin_image_service.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "models/store_fixture.h"

namespace service::snapshots {
namespace {

namespace fs = std::filesystem;

// An upload that breaks no rule, with two snapshots of two cameras.
dto::UploadImagesDTO Valid() {
  dto::UploadImagesDTO u;
  u.WorkerID = "w1";
  u.ComputerName = "PC";
  // The spaces here, in KeyID and in ImageContent feed the cleaning checks: Content loses only its
  // outer spaces, while the other two lose the inner ones too.
  u.Content = "  opened the till ";
  u.OperateType = "drawer";
  u.KeyID = " 12 34 ";
  for (const char* cam : {"door", "till"}) {
    dto::ImagesDTO i;
    i.CameraName = cam;
    i.Base64Image = std::string("/9j/4AAQSkZJRg==");  // a few JPEG-like bytes
    i.ShootingTime = "10:11:12";
    i.Capacity = 0.5;
    i.ImageContent = std::string(" at ") + cam;
    u.ImagesDTOList.push_back(i);
  }
  return u;
}

class UploadServiceTest : public models::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fs::create_directories(images_);
    auto opened = image_store::ImageStore::Open(images_, dir_ / "quellin.pending");
    ASSERT_TRUE(opened.ok()) << opened.message();
    image_store_ = std::move(*opened);
    committer_ = std::make_unique<EntryCommitter>(store_.get(), image_store_.get());
  }
  // The pointers are borrowed, so the service must not outlive the fixture. Tests that only read
  // use an empty QuellinImageService{}, as GetImagesInfo gets its store from the Scope.
  QuellinImageService Service() const { return QuellinImageService{image_store_.get(), committer_.get()}; }
  Scope Shop() { return Scope{store_.get(), "7", "S1"}; }
  size_t Files() {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(images_)) n += e.is_regular_file();
    return n;
  }
  // Queries the database, so it needs an open store. The failed-step test ends with a closed one
  // and counts files only.
  void ExpectNothingStored() {
    EXPECT_EQ(Count("SELECT count(*) AS n FROM daily_record"), 0);
    EXPECT_EQ(Count("SELECT count(*) AS n FROM image"), 0);
    EXPECT_EQ(Files(), 0u);
  }

  const std::string images_ = dir_ / "images";
  std::unique_ptr<image_store::ImageStore> image_store_;
  // Declared after image_store_, so it is destroyed before the object it points to.
  std::unique_ptr<EntryCommitter> committer_;
};

// Only emptiness counts, only the first empty field is named, and nothing is written.
TEST_F(UploadServiceTest, EachEmptyRequiredFieldIsRefusedWithItsTextBeforeAnyFile) {
  // Every case empties fields of an otherwise valid upload. The last one empties both card and
  // worker and expects the worker text, which fixes that the worker is checked before the card.
  const struct {
    const char* name;
    std::function<void(dto::UploadImagesDTO&)> breaks;
    const char* message;
  } cases[] = {
      {"worker", [](auto& u) { u.WorkerID.clear(); }, "员工号不能为空"},
      {"computer", [](auto& u) { u.ComputerName.clear(); }, "电脑名称不能为空"},
      {"content", [](auto& u) { u.Content.clear(); }, "相关详情不能为空"},
      {"trigger", [](auto& u) { u.OperateType.clear(); }, "触发条件不能为空"},
      {"card", [](auto& u) { u.KeyID.clear(); }, "卡号不能为空"},
      {"card and worker", [](auto& u) { u.KeyID.clear(), u.WorkerID.clear(); }, "员工号不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so a field emptied by an earlier one does not carry over.
    dto::UploadImagesDTO u = Valid();
    c.breaks(u);
    auto r = Service().UploadImages(Shop(), u);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Kind, ErrorKind::kInvalid);
    EXPECT_EQ(r.error().Message, c.message);
  }
  // One check after the loop covers all cases, since nothing clears the store between them.
  ExpectNothingStored();
}

TEST_F(UploadServiceTest, AnUploadStoresItsEntryImagesAndFilesWithTheTextsCleaned) {
  auto r = Service().UploadImages(Shop(), Valid());
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(*r, "图片上传成功");
  // The cleaned texts sit in the WHERE clause, so a row with any other value is not counted. The
  // image_origin is the computer name, a slash and the joined camera names: PC with door and till
  // gives PC/door,till.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM daily_record WHERE tenant_id = '7' AND shop_code = 'S1' AND "
                  "content = 'opened the till' AND key_id = '1234' AND image_origin = 'PC/door,till'"),
            1);
  // " at door" becomes atdoor: the space between the words goes as well as the leading one.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM image WHERE image_content IN ('atdoor', 'attill')"), 2);
  EXPECT_EQ(Files(), 2u);
  EXPECT_EQ(image_store_->PendingCount(), 0u);

  // The entry's images come back with their full URLs, in JSON order.
  std::string entry;
  // The upload returns only a message, so the uid of its single entry is read from the table.
  ASSERT_TRUE(store_
                  ->Query("SELECT uid FROM daily_record", {},
                          [&](const pkg::db::Row& row) {
                            entry = row.Text("uid");
                            return tavlib::common::utils::Status::OK();
                          })
                  .ok());
  auto images = QuellinImageService{}.GetImagesInfo(Shop(), entry);
  ASSERT_TRUE(images.ok()) << images.error().Message;
  ASSERT_EQ(images->size(), 2u);
  for (const auto& image : *images) {
    EXPECT_EQ(image.OssImageURL.rfind("http://", 0), 0u) << image.OssImageURL;
    EXPECT_NE(image.OssImageURL.find("/images/"), std::string::npos) << image.OssImageURL;
  }
  EXPECT_EQ(ImagesInfoJson(*images)[0].size(), 3u);
  // Another shop sees none of them.
  auto other = QuellinImageService{}.GetImagesInfo(Scope{store_.get(), "7", "S2"}, entry);
  // The same tenant and entry uid under shop S2 give an empty list, not an error.
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->empty());
}

// Whatever step fails, no row and no file of the upload stays behind.
TEST_F(UploadServiceTest, AFailedStepLeavesNoRowAndNoFile) {
  // The service is built by a function that the loop calls after before(), once the case is set
  // up. The case that closes the store comes last because nothing opens it again. A missing
  // committer and a closed store report the same text.
  const struct {
    const char* name;
    std::function<QuellinImageService()> service;
    std::function<void()> before;
    const char* message;
  } cases[] = {
      {"no image folder", [this] { return QuellinImageService{nullptr, committer_.get()}; }, [] {},
       "图片保存失败"},
      {"no group commit", [this] { return QuellinImageService{image_store_.get(), nullptr}; }, [] {},
       "保存日志开启事务失败"},
      {"store closed", [this] { return Service(); }, [this] { ASSERT_TRUE(store_->Close().ok()); },
       "保存日志开启事务失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    auto r = c.service().UploadImages(Shop(), Valid());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Kind, ErrorKind::kFailed);
    EXPECT_EQ(r.error().Message, c.message);
    EXPECT_EQ(Files(), 0u);
  }
}

TEST_F(UploadServiceTest, ImagesOfNoEntryAreRefusedAndAFailedQueryNamed) {
  auto none = QuellinImageService{}.GetImagesInfo(Shop(), "");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Message, "日志UID不能为空");
  // Closed only now, so the empty uid above was refused with the store still open, and the next
  // error stems from the query.
  ASSERT_TRUE(store_->Close().ok());
  auto closed = QuellinImageService{}.GetImagesInfo(Shop(), "entry");
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().Message, "获取日志图片信息失败");
}

}  // namespace
}  // namespace service::snapshots
