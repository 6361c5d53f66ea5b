/*
 * Runs Upload against a real store and image files in a temp folder and a fake cloud, and checks
 * what is sent, marked as sent and logged. A test sets the product info reply (used and total
 * storage, due date), adds entries and calls Upload with a chosen present moment. The recorded
 * requests show what went out, and Pending shows what a later run would still take. CountingHandle
 * can stand between the job and the store to count statements or make chosen ones fail.
 */
#include "service/jobs/upload.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "models/daily_record.h"
#include "models/image.h"
#include "models/migrate.h"
#include "pkg/db/store.h"
#include "service/image_store/image_store.h"
#include "service/jobs/upload_number.h"
#include "support/fake_cloud.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/base64.h"

namespace service::jobs {
namespace {

using namespace std::chrono;
using tavlib::common::utils::Status;
using testing::LogCapture;

const std::string kProductPath = "/saas-quellin-service/api/v1/quellin/getClientProductInfo";
// Both paths begin with the prefix that cloud_api_ has in its QuellinUrl; change them together, or
// the scripted replies no longer match the requests.
const std::string kUploadPath = "/saas-quellin-service/api/v1/quellin/uploadImages";
// The run's present moment; "2024-05-07" is tomorrow.
const system_clock::time_point kNow = sys_days(year(2024) / 5 / 6) + hours(3);

// Passes every statement to the store, counting them; a statement containing
// `fail_on` fails instead.
class CountingHandle : public pkg::db::Handle {
 public:
  explicit CountingHandle(pkg::db::Handle* inner) : inner_(inner) {}
  Status Exec(std::string_view sql, const std::vector<pkg::db::Value>& binds, int64_t* changes) override {
    // Counted before the failure check, so a statement made to fail counts too.
    ++calls;
    if (!fail_on.empty() && sql.find(fail_on) != std::string_view::npos) return Status::Error("disk I/O error");
    return inner_->Exec(sql, binds, changes);
  }
  Status Query(std::string_view sql, const std::vector<pkg::db::Value>& binds, const pkg::db::RowFn& on_row) override {
    ++calls;
    // Differs from the text in Exec, so the logged message tells a failed read from a failed
    // write.
    if (!fail_on.empty() && sql.find(fail_on) != std::string_view::npos) return Status::Error("no such table");
    return inner_->Query(sql, binds, on_row);
  }
  int MaxBoundParameters() override { return inner_->MaxBoundParameters(); }

  int calls = 0;
  // A plain, case-sensitive substring. Empty turns failing off; it needs its own check because
  // find("") matches every statement.
  std::string fail_on;

 private:
  // Not owned; it must outlive this handle.
  pkg::db::Handle* inner_;
};

struct ImageRowSeed {
  // Goes into the row as given and has no tie to the length of bytes, so a one-byte file can count
  // as 30.
  double capacity;
  std::string bytes;  // empty: no file on disk
};

class UploadTest : public ::testing::Test {
 protected:
  // The tables must exist before AddEntry, and the day folder before it writes files there.
  // Uploads are accepted by default, but there is no default product info: each test calls Product
  // itself.
  void SetUp() override {
    auto opened = pkg::db::Store::Open(dir_ / "quellin.db");
    ASSERT_TRUE(opened.ok()) << opened.message();
    store_ = std::move(*opened);
    tavlib::common::utils::Status migrated = models::Migrate(store_.get());
    ASSERT_TRUE(migrated.ok()) << migrated.message();
    std::filesystem::create_directories(dir_ / "images/20240506");
    auto images = image_store::ImageStore::Open(image_path_, dir_ / "quellin.pending");
    ASSERT_TRUE(images.ok()) << images.message();
    images_ = std::move(*images);
    cloud_.Answer(kUploadPath, {.status = 200, .body = R"({"code":200})"});
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion, and then store_ may still be
    // null.
    if (store_) (void)store_->Close();
  }

  void Product(double used, double total, const std::string& due) {
    cloud_.Answer(kProductPath, {.status = 200,
                                 .body = support::FakeCloud::Envelope(
                                     R"({"usedSize":)" + std::to_string(used) + R"(,"totalSize":)" +
                                     std::to_string(total) + R"(,"dueTime":")" + due + R"(","updateTime":""})")});
  }

  // The tenant and shop must equal those in cloud_api_ and in the image rows of AddEntry, so that
  // the tests and the job look at the same entries.
  models::DailyRecord Scope() {
    models::DailyRecord q;
    q.Db = store_.get();
    q.TenantID = "7";
    q.ShopCode = "S1";
    return q;
  }

  // Adds an unsent entry with its image rows and returns its uid. File names are built from that
  // uid, so entries never share a file. A seed with empty bytes gets a row whose file is missing.
  std::string AddEntry(const std::string& origin, const std::vector<ImageRowSeed>& images,
                       const std::string& worker = "1001") {
    // The fields go by position; the first test meets them again in the request as workerId,
    // content, computerName, operateType and keyID.
    auto uid = Scope().AddDailyRecord({worker, "更换滤芯", origin, "刷卡", "K-1"});
    EXPECT_TRUE(uid.ok()) << uid.message();
    std::vector<models::Image> rows;
    for (size_t i = 0; i < images.size(); ++i) {
      models::Image img;
      img.UID = *uid + "-" + std::to_string(i);
      img.TenantID = "7";
      img.ShopCode = "S1";
      img.OssImageURL = "/20240506/" + *uid + "-" + std::to_string(i) + ".jpg";
      img.Capacity = images[i].capacity;
      img.DailyRecordUID = *uid;
      // The index becomes the last digit of the seconds, so the time is well formed for at most
      // ten images.
      img.ShootingTime = "2024-05-06 10:00:0" + std::to_string(i);
      img.ImageContent = "门口";
      if (!images[i].bytes.empty()) support::WriteFile(image_path_ + img.OssImageURL, images[i].bytes);
      rows.push_back(img);
    }
    models::Image q;
    q.Db = store_.get();
    // The rows have no Db of their own; q supplies the handle. With no images the list is empty,
    // and that must succeed as well.
    EXPECT_TRUE(q.SaveImagesInfo(rows).ok());
    return *uid;
  }

  // Keeps the order of the query, which the storage test relies on to know which entry Upload
  // takes first.
  std::vector<std::string> Pending() {
    std::vector<std::string> uids;
    for (const auto& r : Scope().GetUnUploadRecord().Records) uids.push_back(r.UID);
    return uids;
  }

  // Declared first because image_path_ is built from it, and so removed last, after the stores
  // that keep files in it are gone.
  support::TempDir dir_;
  const std::string image_path_ = dir_ / "images";
  // Must stay above cloud_api_, whose initialiser reads BaseURL.
  support::FakeCloud cloud_;
  // Shop 7/S1 on the fake cloud.
  const cloud::CloudApi cloud_api_{{.QuellinUrl = cloud_.BaseURL() + "/saas-quellin-service", .TenantID = "7", .ShopCode = "S1"}};
  std::unique_ptr<pkg::db::Store> store_;
  std::unique_ptr<image_store::ImageStore> images_;
};

TEST_F(UploadTest, TheCloudReceivesOneRequestPerEntryInTheAgreedShape) {
  Product(0, 100, "2024-05-07");
  // The explicit length 7 keeps the zero byte and what follows; without it the string would end
  // after two bytes. This shows that image content is sent as binary.
  std::string uid = AddEntry("PC-1/cam1", {{0.5, std::string("\xff\xd8\x00jpeg", 7)}, {1.25, "second"}});
  // Read before the run, because a sent entry no longer appears in this query.
  models::DailyRecord before = Scope().GetUnUploadRecord().Records.at(0);

  Upload(store_.get(), cloud_api_, *images_, kNow);

  auto reqs = cloud_.RequestsTo(kUploadPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(reqs[0].Header("tenantId"), "7");
  EXPECT_EQ(reqs[0].Header("shopCode"), "S1");
  const std::string b64 = tavlib::common::utils::Base64Encode(std::string("\xff\xd8\x00jpeg", 7));
  EXPECT_EQ(reqs[0].body,
            R"({"workerId":"1001","computerName":"PC-1","imageDTOList":[)"
            R"({"cameraName":"","base64Image":")" + b64 +
                R"(","shootingTime":"2024-05-06 10:00:00","capacity":0.5,"imageContent":"门口"},)"
                R"({"cameraName":"","base64Image":"c2Vjb25k","shootingTime":"2024-05-06 10:00:01","capacity":1.25,"imageContent":"门口"}],)"
                R"("operateType":"刷卡","content":"更换滤芯","keyID":"K-1"})");

  // Marked sent with every other column left as it was.
  EXPECT_TRUE(Pending().empty());
  // Stays -1 if the query finds no row, which the check for 1 then reports.
  int64_t marked = -1;
  std::string worker, created;
  ASSERT_TRUE(store_
                  ->Query("SELECT is_upload, worker_id, create_time FROM daily_record WHERE uid = ?", {uid},
                          [&](const pkg::db::Row& row) {
                            marked = row.Int("is_upload");
                            worker = row.Text("worker_id");
                            created = row.Text("create_time");
                            return Status::OK();
                          })
                  .ok());
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(worker, before.WorkerID);
  EXPECT_FALSE(created.empty());
  Upload(store_.get(), cloud_api_, *images_, kNow);
  EXPECT_EQ(cloud_.RequestsTo(kUploadPath).size(), 1u) << "a sent entry is not sent again";
}

TEST_F(UploadTest, OnlyAServiceStillInForceUploads) {
  struct Case {
    std::string due;
    bool sends;
  };
  // kNow is 03:00 on 2024-05-06, so a due date of that day has already passed and the next day's
  // has not. 2030/01/01 would be in force if slashes were accepted; a one-digit month, a day that
  // does not exist and a trailing character are refused as well.
  const Case cases[] = {
      {"", false},           {"2030/01/01", false}, {"2024-05-05", false}, {"2024-5-07", false},
      {"2024-02-30", false}, {"2024-05-07x", false}, {"2024-05-07", true},  {"2024-05-06", false},
  };
  AddEntry("PC-1", {});
  for (const Case& c : cases) {
    LogCapture log;
    Product(0, 100, c.due);
    CountingHandle counted(store_.get());
    // The fake cloud keeps requests across the cases, so only the difference belongs to this one.
    size_t before = cloud_.RequestsTo(kUploadPath).size();
    Upload(&counted, cloud_api_, *images_, kNow);
    size_t sent = cloud_.RequestsTo(kUploadPath).size() - before;
    EXPECT_EQ(sent, c.sends ? 1u : 0u) << "due " << c.due;
    if (!c.sends) {
      // The due date is settled before the store is touched. The 2024-05-07 case marks the only
      // entry as sent, so for the date after it this count, not the number of requests, proves
      // that the run stopped early.
      EXPECT_EQ(counted.calls, 0) << "due " << c.due;
      EXPECT_EQ(log.Text(), "") << "due " << c.due;
    }
  }
}

// The due date stands for midnight UTC at its start: the run still sends one
// second before it, and sends nothing from that instant on.
TEST_F(UploadTest, TheServiceEndsAtMidnightStartingTheDueDate) {
  Product(0, 100, "2024-05-06");
  AddEntry("PC-1", {});
  const sys_seconds midnight = sys_days(year(2024) / 5 / 6);
  // The refused run comes first because it leaves the entry pending; the other way round, nothing
  // would be left to send at midnight.
  Upload(store_.get(), cloud_api_, *images_, midnight);
  EXPECT_EQ(cloud_.RequestsTo(kUploadPath).size(), 0u);
  Upload(store_.get(), cloud_api_, *images_, midnight - seconds{1});
  EXPECT_EQ(cloud_.RequestsTo(kUploadPath).size(), 1u);
}

// A signed 64-bit count of nanoseconds since 1970 ends in the year 2262, so converting this date
// to that unit would overflow.
TEST_F(UploadTest, ADueDatePastTheNanosecondClocksRangeIsInForce) {
  Product(0, 100, "9999-12-31");
  AddEntry("PC-1", {});
  Upload(store_.get(), cloud_api_, *images_, kNow);
  EXPECT_EQ(cloud_.RequestsTo(kUploadPath).size(), 1u);
}

TEST_F(UploadTest, RemainingStorageHoldsBackWhatNoLongerFits) {
  LogCapture log;
  Product(40, 100, "2024-05-07");  // 60 left
  AddEntry("PC-1", {{30, "a"}});
  AddEntry("PC-2", {{50, "b"}});
  // Either entry fits into 60 alone, but not both: after 30 there are 30 left for 50, after 50
  // there are 10 left for 30. The test therefore takes the order from the store instead of
  // assuming it.
  const std::vector<std::string> order = Pending();
  ASSERT_EQ(order.size(), 2u);
  double first_capacity = 0;
  for (const auto& r : Scope().GetUnUploadRecord().Records) {
    if (r.UID == order[0]) first_capacity = r.ImageOrigin == "PC-1" ? 30 : 50;
  }

  Upload(store_.get(), cloud_api_, *images_, kNow);

  EXPECT_EQ(cloud_.RequestsTo(kUploadPath).size(), 1u);
  EXPECT_EQ(Pending(), std::vector<std::string>{order[1]});
  // The fake cloud goes on reporting 40 used, so the lower figure comes from the run's own
  // subtraction after the first entry.
  EXPECT_EQ(log.Messages("info"), std::vector<std::string>{">>>>>>>>>>>线上空间不足:剩余空间:" +
                                                           FormatShortestNumber(60 - first_capacity) + "MB"});
  if (first_capacity == 30) {
    EXPECT_EQ(log.Messages("info")[0], ">>>>>>>>>>>线上空间不足:剩余空间:30MB");
  }
}

TEST_F(UploadTest, AnEntryThatUsesUpExactlyTheRemainingStorageIsSent) {
  Product(40, 100, "2024-05-07");
  // 35.5 + 24.5 is exactly the 60 left, and all three are exact as doubles, so this tests the
  // limit itself and not rounding.
  AddEntry("PC-1", {{35.5, "a"}, {24.5, "b"}});
  Upload(store_.get(), cloud_api_, *images_, kNow);
  EXPECT_EQ(cloud_.RequestsTo(kUploadPath).size(), 1u);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(UploadTest, OverUsedStorageHoldsBackEveryEntryEvenOneWithoutImages) {
  LogCapture log;
  Product(120, 100, "2024-05-07");
  AddEntry("PC-1", {{1, "a"}});
  AddEntry("PC-1", {});
  Upload(store_.get(), cloud_api_, *images_, kNow);
  EXPECT_TRUE(cloud_.RequestsTo(kUploadPath).empty());
  EXPECT_EQ(Pending().size(), 2u);
  // 100 - 120 leaves -20, and even a sum of 0 is more than that. There is one line per entry: the
  // run goes on after an entry that does not fit.
  EXPECT_EQ(log.Messages("info"), std::vector<std::string>(2, ">>>>>>>>>>>线上空间不足:剩余空间:-20MB"));
}

TEST_F(UploadTest, MissingImageFilesAreLeftOutAndTheEntryIsStillSent) {
  LogCapture log;
  Product(100, 100, "2024-05-07");  // nothing left: only an entry of sum 0 fits
  // Had the missing images counted, their 5 + 7 would exceed the 0 left and hold the entry back.
  AddEntry("PC-1", {{5, ""}, {7, ""}});
  Upload(store_.get(), cloud_api_, *images_, kNow);
  auto reqs = cloud_.RequestsTo(kUploadPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find(R"("imageDTOList":[])"), std::string::npos) << reqs[0].body;
  EXPECT_TRUE(Pending().empty());
  auto errors = log.Messages("error");
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors) {
    // rfind with position 0 tests for a prefix; the rest of the path holds the generated uid.
    EXPECT_EQ(e.rfind("读取文件失败:open " + image_path_ + "/20240506/", 0), 0u) << e;
    EXPECT_NE(e.find(": no such file or directory"), std::string::npos) << e;
  }
}

TEST_F(UploadTest, TheComputerNameIsTheImageOriginUpToItsFirstSlash) {
  Product(0, 100, "2024-05-07");
  const std::pair<const char*, const char*> cases[] = {
      {"PC-1/cam1", "PC-1"}, {"PC-1", "PC-1"}, {"PC-1/cam1/x", "PC-1"}, {"/cam1", ""}, {"", ""}};
  for (const auto& [origin, name] : cases) {
    EXPECT_EQ(ComputerNameOf(origin), name) << origin;
  }
  AddEntry("PC-1/cam1", {});
  Upload(store_.get(), cloud_api_, *images_, kNow);
  auto reqs = cloud_.RequestsTo(kUploadPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find(R"("computerName":"PC-1",)"), std::string::npos) << reqs[0].body;
}

TEST_F(UploadTest, AnyAcceptingStatusMarksSentAndAFailedOneLeavesTheEntryForTheNextRun) {
  Product(0, 100, "2024-05-07");
  AddEntry("PC-1", {});
  {
    LogCapture log;
    cloud_.AnswerOnce(kUploadPath, {.status = 500, .body = ""});
    Upload(store_.get(), cloud_api_, *images_, kNow);
    EXPECT_EQ(Pending().size(), 1u);
    // The reply has no body, so the message falls back to the text of the HTTP status.
    EXPECT_EQ(log.Messages("error"), std::vector<std::string>{"上传云端失败:Internal Server Error"});
  }
  // The HTTP status alone decides: the code 500 inside the body does not stop the entry from being
  // marked as sent.
  cloud_.AnswerOnce(kUploadPath, {.status = 200, .body = R"({"code":500,"msg":"failed"})"});
  Upload(store_.get(), cloud_api_, *images_, kNow);
  EXPECT_EQ(cloud_.RequestsTo(kUploadPath).size(), 2u);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(UploadTest, StoreFailuresAreLogged) {
  Product(0, 100, "2024-05-07");
  AddEntry("PC-1", {});
  {
    LogCapture log;
    CountingHandle failing(store_.get());
    // Part of the query for unsent entries, so the run ends before anything is posted.
    failing.fail_on = "is_upload = 0";
    Upload(&failing, cloud_api_, *images_, kNow);
    EXPECT_TRUE(cloud_.RequestsTo(kUploadPath).empty());
    EXPECT_EQ(log.Messages("error"), std::vector<std::string>{"查找未上传记录失败:no such table"});
  }
  {
    LogCapture log;
    CountingHandle failing(store_.get());
    // Hits the step that marks the entry, which comes after the post: the cloud already has the
    // entry, yet it stays pending. Pending reads through store_ directly and is not affected by
    // the failing handle.
    failing.fail_on = "UPDATE";
    Upload(&failing, cloud_api_, *images_, kNow);
    EXPECT_EQ(cloud_.RequestsTo(kUploadPath).size(), 1u);
    EXPECT_EQ(log.Messages("error"), std::vector<std::string>{"disk I/O error"});
    EXPECT_EQ(Pending().size(), 1u) << "sent again by a later run";
  }
}

TEST(FormatShortestNumberTest, WritesTheShortestExactForm) {
  // The cases lie on both sides of the two switches to exponent form: 0.0001 and 999999.5 stay
  // plain, 5e-05 and 1e+06 do not. The exponent has a sign and at least two digits. 0.1 + 0.2
  // needs all 17 digits to read back as the same double.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},          {30, "30"},          {-20, "-20"},       {60.5, "60.5"},
      {0.1 + 0.2, "0.30000000000000004"},     {0.0001, "0.0001"}, {5e-05, "5e-05"},
      {999999.5, "999999.5"},                 {1e6, "1e+06"},     {1.5e6, "1.5e+06"},
      {123456789, "1.23456789e+08"},          {-2.5e-7, "-2.5e-07"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(FormatShortestNumber(v), want) << v;
}

}  // namespace
}  // namespace service::jobs
