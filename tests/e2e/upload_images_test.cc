// Snapshot intake (uploadImages) and image retrieval (getImagesInfo) against
// the real binary.

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"
#include "support/snapshot_upload.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/base64.h"

namespace {

using Json = nlohmann::ordered_json;
using support::HttpRequest;
using support::Identity;
using support::ServiceFixture;
using support::SqlRows;
using support::SqlValue;
using tavlib::common::utils::Base64Encode;
namespace fs = std::filesystem;

constexpr const char* kUpload = "/api/v1/quellin/uploadImages";

// One element of imageDTOList. The shooting time is fixed so that the stored and returned rows can
// be compared with a literal, and the capacity is a JSON number, which one test swaps for a string
// to break the body.
Json Image(const std::string& camera, const std::string& base64, const std::string& content = "img",
           double capacity = 0.5) {
  return Json{{"cameraName", camera},
              {"base64Image", base64},
              {"shootingTime", "2022-05-23 10:11:12"},
              {"capacity", capacity},
              {"imageContent", content}};
}

// A request in which the fields checked for presence are filled, so a test changes just the part
// it is about. Without a second argument the image list is an empty array, which the service
// accepts as an entry without images.
Json Body(const std::string& worker, Json images = Json::array()) {
  return Json{{"workerId", worker},   {"computerName", "Front-PC"}, {"imageDTOList", std::move(images)},
              {"operateType", "card"}, {"content", "gate"},          {"keyID", "k1"}};
}

// The answer wrapper the service puts around each result. The message follows from the numeric
// code, while resultCode is passed separately because it is a string: Envelope(500, "500", x) has
// msg "fail".
Json Envelope(int code, const Json& result_code, const Json& result_data) {
  return Json{{"code", code},
              {"data", {{"resultCode", result_code}, {"resultData", result_data}}},
              {"msg", code == 200 ? "ok" : "fail"}};
}

// The service with its tables in place: the schema step runs beside start-up.
bool Ready(ServiceFixture& f) {
  // A process that did not start is reported at once instead of after the full wait.
  if (!f.started) return false;
  // Up to 500 tries with 10 ms of sleep between them give the schema step at least five seconds.
  for (int i = 0; i < 500; ++i) {
    // SqlValue yields text, so the count is compared with "2". One finished table gives "1" and
    // the polling goes on, since the uploads need both.
    if (SqlValue(f.proc.DbPath(),
                 "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('daily_record','image')") == "2")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Sends as tenant 1. A shop code of its own lets a test on the shared service pick out its rows
// without knowing their uids.
support::HttpResponse Upload(int port, const Json& body, const std::string& shop = "S1") {
  return HttpRequest(port, "POST", kUpload, body.dump(), Identity("1", shop));
}

// Makes an SQL text literal, o1 becoming 'o1'. Quotes inside the text are not doubled, so the text
// must hold none.
std::string Q(const std::string& text) { return "'" + text + "'"; }  // test-made values only

// One service process, database and image folder serve all tests of this suite. Rows of earlier
// tests are therefore still there, and each test that counts or reads rows filters by its own
// worker id or shop code. A new test has to do the same and must not expect empty tables.
class UploadImagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A fixed address makes the image URLs predictable; the getImagesInfo test builds its expected
    // prefix from it.
    service_ = new ServiceFixture([](Json& c) { c["LocalIp"] = "10.9.8.7"; });
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  // Runs before each test, but after the first success the tables exist and the first query
  // already returns. A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(Ready(*service_)) << service_->proc.Stderr(); }

  int port() const { return service_->port; }
  std::string db() const { return service_->proc.DbPath(); }
  // Image paths in the database begin with a slash, so they are appended to this folder as they
  // are.
  std::string images() const { return service_->dir / support::ImagesFolderName(); }

  static ServiceFixture* service_;
};
ServiceFixture* UploadImagesTest::service_ = nullptr;

TEST_F(UploadImagesTest, ChecksRequiredFieldsInOrderAndStoresNothing) {
  // An absent and an empty field count alike, and only the first one missing is reported, in the
  // order workerId, computerName, content, operateType, keyID. The fifth case lacks both
  // operateType and keyID and gets the message for operateType.
  struct Case {
    Json body;
    std::string message;
  } cases[] = {
      {Json::object(), "员工号不能为空"},
      {Json{{"workerId", ""}, {"computerName", ""}}, "员工号不能为空"},
      {Json{{"workerId", "v1"}}, "电脑名称不能为空"},
      {Json{{"workerId", "v1"}, {"computerName", "PC"}, {"operateType", "t"}, {"keyID", "k"}}, "相关详情不能为空"},
      {Json{{"workerId", "v1"}, {"computerName", "PC"}, {"content", "c"}}, "触发条件不能为空"},
      {Json{{"workerId", "v1"}, {"computerName", "PC"}, {"content", "c"}, {"operateType", "t"}, {"keyID", ""}},
       "卡号不能为空"},
  };
  for (const auto& c : cases) {
    auto r = Upload(port(), c.body);
    EXPECT_EQ(r.status, 500) << c.body.dump();
    EXPECT_EQ(r.Json(), Envelope(500, "500", c.message)) << r.body;
  }
  // The cases from the third on carry worker v1, so a row stored in spite of a refusal would be
  // found here.
  EXPECT_EQ(SqlValue(db(), "SELECT count(*) FROM daily_record WHERE worker_id='v1'"), "0");
}

TEST_F(UploadImagesTest, BadBodyAndMissingIdentity) {
  Json bad = Body("bad", Json::array({Image("cam1", "QQ==")}));
  // A string where a number belongs spoils the whole request, although the rest of it is valid.
  // The HTTP status is then 400 while the code inside the envelope stays 500.
  bad["imageDTOList"][0]["capacity"] = "1";
  auto r = Upload(port(), bad);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Json(), Envelope(500, "500", "请检查参数")) << r.body;

  // Text that does not parse and an empty body get the same answer as a field of the wrong type.
  for (const std::string& text : {std::string("not json"), std::string("")}) {
    r = HttpRequest(port(), "POST", kUpload, text, Identity());
    EXPECT_EQ(r.status, 400) << text;
    EXPECT_EQ(r.Json(), Envelope(500, "500", "请检查参数")) << r.body;
  }

  // The identity is checked before the body is read.
  r = HttpRequest(port(), "POST", kUpload, bad.dump(), {{"shopCode", "S1"}});
  // The body sent is the ill-typed one, which gave 400 above. A 500 with the tenant message shows
  // that the missing header was noticed first.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json(), Envelope(500, "500", "租户号为空"));
  // This body is valid, so the missing shop code is the one reason left for a refusal.
  r = HttpRequest(port(), "POST", kUpload, Body("bad").dump(), {{"tenantId", "1"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json(), Envelope(500, "500", "店铺编号为空"));
  EXPECT_EQ(SqlValue(db(), "SELECT count(*) FROM daily_record WHERE worker_id='bad'"), "0");
}

TEST_F(UploadImagesTest, StoresFilesAndTheEntryWithItsImageRows) {
  // The length is given because the text holds zero bytes; without it the string would end after
  // the first four. 15 counts the 14 bytes written out and the zero that ends the literal.
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\xFF\xD9", 15);
  // 15 bytes encode to 20 characters without padding. Position 8 lies between the second and third
  // group of four, so the decoder has to step over the line break to give back the same bytes.
  const std::string wrapped = Base64Encode(jpeg).insert(8, "\r\n");
  Json list = Json::array({Image("cam1", wrapped, "front door", 1.5),
                           Image("cam2", "Zm9vYmF", "cut"),  // cut inside a group: "foo" is kept
                           Image("cam1", "", "empty", 0)});
  // Keys in another letter case are taken as the fields.
  Json body{{"WorkerID", "w-store"}, {"COMPUTERNAME", "Front-PC"}, {"ImageDtoList", list},
            {"OperateType", "刷卡"},  {"content", "  gate 3  "},  {"KEYID", " 12 34 "}};
  // Other tests of the suite write to the same folder, so the files of this upload are found by
  // comparing the folder before and after.
  std::set<std::string> before = support::StoredImages(images());
  auto r = Upload(port(), body);
  ASSERT_EQ(r.status, 200) << r.body;
  // The raw text is compared, which also fixes the order of the keys and that the outer code is a
  // number and the inner one a string.
  EXPECT_EQ(r.body, R"({"code":200,"data":{"resultCode":"200","resultData":"图片上传成功"},"msg":"ok"})");

  auto entry = SqlRows(db(),
                       "SELECT uid, tenant_id, shop_code, content, image_origin, trigger_condition, key_id, state, "
                       "is_upload, checkout_time FROM daily_record WHERE worker_id='w-store'");
  ASSERT_EQ(entry.size(), 1u);
  // The uid is made by the service and cannot be foretold, so it is read from the row and put into
  // the expected values as it is.
  const std::string uid = entry[0][0];
  // Content loses the spaces at its ends but keeps the inner one, "  gate 3  " becoming "gate 3",
  // while the key loses all of them, " 12 34 " becoming "1234". The camera sent twice appears once
  // in image_origin.
  EXPECT_EQ(entry[0], (std::vector<std::string>{uid, "1", "S1", "gate 3", "Front-PC/cam1,cam2", "刷卡", "1234", "0",
                                                "0", "<null>"}));

  // Sorting by content gives the fixed order cut, empty, frontdoor, which the capacity check below
  // relies on when it takes row 2.
  auto rows = SqlRows(db(),
                      "SELECT oss_image_url, image_content, capacity, shooting_time, file_key, local_image_path, "
                      "tenant_id, shop_code, length(uid) FROM image WHERE daily_record_uid=" +
                          Q(uid) + " ORDER BY image_content");
  ASSERT_EQ(rows.size(), 3u);
  // Keyed by the stored content, in which "front door" has lost its space. The empty image still
  // has a file, of zero bytes.
  std::map<std::string, std::string> expected_bytes{{"cut", "foo"}, {"empty", ""}, {"frontdoor", jpeg}};
  std::set<std::string> paths;
  // A folder of eight digits, then a file name of at least seven digits.
  std::regex name(R"(/(\d{8})/\d+\d{6}\.jpeg)");
  for (const auto& row : rows) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(row[0], m, name)) << row[0];
    // Checked before the lookup on the next line, because operator[] would add an unknown key with
    // an empty value and could hide a wrong content.
    EXPECT_TRUE(expected_bytes.count(row[1])) << row[1];
    EXPECT_EQ(support::ReadFile(images() + row[0]), expected_bytes[row[1]]) << row[1];
    EXPECT_EQ(row[3], "2022-05-23 10:11:12");
    EXPECT_EQ(row[4], "");
    EXPECT_EQ(row[5], "<null>");
    // Tenant, shop and the length of the row's uid are joined so that one comparison covers the
    // three.
    EXPECT_EQ(row[6] + "/" + row[7] + "/" + row[8], "1/S1/36");
    paths.insert(row[0]);
  }
  EXPECT_EQ(std::stod(rows[2][2]), 1.5);
  std::set<std::string> after = support::StoredImages(images());
  std::set<std::string> added;
  for (const auto& p : after)
    if (!before.count(p)) added.insert(p);
  // The new files are exactly those the rows name, so no temporary or stray file is left in the
  // folder either.
  EXPECT_EQ(added, paths);
}

TEST_F(UploadImagesTest, ImageOriginJoinsDistinctCameraNames) {
  // A camera name is left out when the text joined so far already contains it, even as part of a
  // longer name: cam1 after cam10 adds nothing. An empty name in first place is kept and leaves a
  // bare comma before cam2.
  struct Case {
    std::string worker;
    std::vector<std::string> cameras;
    std::string origin;
  } cases[] = {
      {"o1", {"cam1", "cam2", "cam1"}, "Front-PC/cam1,cam2"},
      {"o2", {"cam10", "cam1"}, "Front-PC/cam10"},
      {"o3", {"", "cam2"}, "Front-PC/,cam2"},
      {"o4", {}, "Front-PC/"},
  };
  for (const auto& c : cases) {
    Json list = Json::array();
    for (const auto& cam : c.cameras) list.push_back(Image(cam, "QQ=="));
    auto r = Upload(port(), Body(c.worker, list));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(SqlValue(db(), "SELECT image_origin FROM daily_record WHERE worker_id=" + Q(c.worker)), c.origin);
    // Leaving a name out of the origin drops no image. Worker o1 has two names in the text but
    // three image rows.
    EXPECT_EQ(SqlValue(db(), "SELECT count(*) FROM image i JOIN daily_record d ON i.daily_record_uid=d.uid "
                             "WHERE d.worker_id=" + Q(c.worker)),
              std::to_string(c.cameras.size()));
  }
}

// The required-field check looks at the text before spaces are removed, so a single space passes.
// Content and key are then stored empty, while the worker id and the computer name keep their
// space.
TEST_F(UploadImagesTest, BlankFieldsPassValidation) {
  Json body = Body(" ");
  body["computerName"] = " ";
  body["content"] = "   ";
  body["keyID"] = " ";
  auto r = Upload(port(), body, "BLANK");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(SqlRows(db(), "SELECT worker_id, content, key_id, image_origin FROM daily_record WHERE shop_code='BLANK'"),
            (std::vector<std::vector<std::string>>{{" ", "", "", " /"}}));
}

TEST_F(UploadImagesTest, ConcurrentUploadsKeepEveryImage) {
  constexpr int kRequests = 50;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes to its own element and needs no lock.
  std::vector<support::HttpResponse> answers(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    // The loop counter is captured by value because it moves on while the thread runs. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      Json list = Json::array();
      for (int j = 0; j < 3; ++j) {
        // The tag ties bytes, content and request together: request 7, image 2 gives r7i2, the
        // bytes "bytes-r7i2" and the worker c7.
        std::string tag = "r" + std::to_string(i) + "i" + std::to_string(j);
        list.push_back(Image("cam" + std::to_string(j), Base64Encode("bytes-" + tag), tag));
      }
      answers[i] = Upload(port(), Body("c" + std::to_string(i), list), "CONC");
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : answers) {
    EXPECT_EQ(a.status, 200) << a.error << a.body;
    EXPECT_EQ(a.Json()["data"]["resultData"], "图片上传成功");
  }
  EXPECT_EQ(SqlValue(db(), "SELECT count(*) FROM daily_record WHERE shop_code='CONC'"), "50");
  auto rows = SqlRows(db(),
                      "SELECT i.oss_image_url, i.image_content, d.worker_id FROM image i JOIN daily_record d "
                      "ON i.daily_record_uid=d.uid WHERE i.shop_code='CONC'");
  // 50 requests with three images each.
  ASSERT_EQ(rows.size(), 150u);
  std::set<std::string> distinct;
  for (const auto& row : rows) {
    distinct.insert(row[0]);
    EXPECT_EQ(support::ReadFile(images() + row[0]), "bytes-" + row[1]);
    // For the tag r12i0 the part before the i is r12, and worker c12 without its first letter
    // gives the same.
    EXPECT_EQ(row[1].substr(0, row[1].find('i')), "r" + row[2].substr(1));  // rows point at their own entry
  }
  // Two uploads that picked the same file name at the same moment would make this count smaller.
  EXPECT_EQ(distinct.size(), 150u);
}

TEST_F(UploadImagesTest, GetImagesInfoAnswersFullURLsWithinTheShop) {
  auto r = Upload(port(), Body("g1", Json::array({Image("cam1", Base64Encode("one"), "a b"),
                                                  Image("cam2", Base64Encode("two"), "c")})));
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string uid = SqlValue(db(), "SELECT uid FROM daily_record WHERE worker_id='g1'");
  ASSERT_FALSE(uid.empty());

  r = HttpRequest(port(), "GET", "/api/v1/quellin/getImagesInfo?dailyRecordUID=" + uid, "", Identity());
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.Json();
  EXPECT_EQ(j["code"], 200);
  EXPECT_EQ(j["msg"], "ok");
  EXPECT_EQ(j["data"]["resultCode"], "200");
  Json list = j["data"]["resultData"];
  ASSERT_EQ(list.size(), 2u);
  const std::string prefix = "http://10.9.8.7:" + std::to_string(port()) + "/images/";
  std::map<std::string, std::string> contents;
  for (const auto& item : list) {
    // The keys are read in the order they arrive, so this fixes their order as well as their
    // names.
    ASSERT_EQ(std::vector<std::string>({"shootingTime", "ossImageURL", "imageContent"}),
              (std::vector<std::string>{item.begin().key(), std::next(item.begin()).key(),
                                        std::next(item.begin(), 2).key()}));
    std::string url = item["ossImageURL"];
    // Searching backwards from position 0 can match only at the start of the URL. The assertion
    // also guards the substr below, which counts on the prefix being there.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    EXPECT_EQ(item["shootingTime"], "2022-05-23 10:11:12");
    // Below "/images" the URL holds the file's place in the image folder, which that path serves.
    contents[item["imageContent"]] = support::ReadFile(images() + url.substr(prefix.size() - 1));
  }
  EXPECT_EQ(contents, (std::map<std::string, std::string>{{"ab", "one"}, {"c", "two"}}));

  // A missing or empty uid is an error, but a uid that is unknown or belongs to another shop or
  // tenant gives a normal answer with an empty list.
  struct Case {
    std::string target;
    support::Headers headers;
    int status;
    Json data;
  } cases[] = {
      {"/api/v1/quellin/getImagesInfo", Identity(), 500, "日志UID不能为空"},
      {"/api/v1/quellin/getImagesInfo?dailyRecordUID=", Identity(), 500, "日志UID不能为空"},
      {"/api/v1/quellin/getImagesInfo?dailyRecordUID=" + uid, Identity("1", "OTHER"), 200, Json::array()},
      {"/api/v1/quellin/getImagesInfo?dailyRecordUID=" + uid, Identity("2", "S1"), 200, Json::array()},
      {"/api/v1/quellin/getImagesInfo?dailyRecordUID=nope", Identity(), 200, Json::array()},
      {"/api/v1/quellin/getImagesInfo?dailyRecordUID=" + uid, {{"shopCode", "S1"}}, 500, "租户号为空"},
  };
  for (const auto& c : cases) {
    auto a = HttpRequest(port(), "GET", c.target, "", c.headers);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.Json(), Envelope(c.status, c.status == 200 ? "200" : "500", c.data)) << a.body;
  }
}

TEST_F(UploadImagesTest, ImagePathsThatNameNoFileOfTheFolderAnswerAsAMissingFile) {
  // The answer for a plain missing file is the yardstick: the odd paths must match it in status
  // and body, so a caller cannot tell them apart.
  const auto missing = HttpRequest(port(), "GET", "/images/none.jpeg", "", {});
  ASSERT_EQ(missing.status, 404);
  // Bytes that are not UTF-8 (an overlong "..", a lone 0xFF) and a way out of the folder.
  for (const char* target : {"/images/%c0%ae%c0%ae/secret.txt", "/images/%ff.jpeg", "/images/../quellin.json"}) {
    const auto a = HttpRequest(port(), "GET", target, "", {});
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.body, missing.body) << target;
  }
}

// How often `text` occurs in `log`.
size_t Occurrences(const std::string& log, const std::string& text) {
  size_t n = 0;
  // Continues behind each hit, so overlapping hits count once: "aa" occurs twice in "aaaa". The
  // text must not be empty, or the search would stay in place.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

TEST(UploadImagesAloneTest, UnusableImageFolderFailsEveryUploadWithImages) {
  // Each case starts its own service, because the image folder is part of the configuration. The
  // function derives the bad path from the one the fixture has prepared.
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> image_path;  // from the usable one
    const char* startup_line;
  } cases[] = {
      {"missing", [](const std::string& usable) { return usable + "-missing"; }, "图片目录不存在"},
      {"unset", [](const std::string&) { return std::string(); }, "图片目录ImagePath未配置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceFixture f([&](Json& config) { config["ImagePath"] = c.image_path(config["ImagePath"]); });
    ASSERT_TRUE(Ready(f)) << f.proc.Stderr();
    const std::string image_path = f.config["ImagePath"];
    // An image of zero bytes needs a file as well.
    for (const Json& images : {Json::array({Image("cam1", "QQ==", "door1"), Image("cam2", "Qg==", "door2")}),
                               Json::array({Image("cam1", "", "door3")})}) {
      auto r = Upload(f.port, Body("m1", images));
      EXPECT_EQ(r.status, 500) << r.body;
      EXPECT_EQ(r.Json(), Envelope(500, "500", "图片保存失败"));
    }
    // Counting whole tables works here because this service has seen nothing but the refused
    // uploads.
    EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM daily_record"), "0");
    EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM image"), "0");
    // A missing folder is not created by the service, neither at start-up nor by an upload.
    EXPECT_FALSE(support::FileExists(f.dir / (support::ImagesFolderName() + "-missing")));
    EXPECT_TRUE(f.proc.WaitForLog("door1:保存失败"));
    EXPECT_TRUE(f.proc.WaitForLog("door3:保存失败"));
    // With no path configured there is none to look for in the log.
    if (!image_path.empty()) {
      // The failed path is logged as the system writes it (on Windows with backslashes only).
      std::string logged = image_path + "/";
      if (support::TestsWindowsBinary()) std::replace(logged.begin(), logged.end(), '/', '\\');
      EXPECT_TRUE(f.proc.WaitForLog(logged)) << f.proc.Log();
    }
    // The count is taken after two failed uploads, so the line must not be repeated for each
    // request.
    EXPECT_EQ(Occurrences(f.proc.Log(), c.startup_line), 1u) << f.proc.Log();
    // Without images there is nothing to write: still stored.
    auto r = Upload(f.port, Body("m2"));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT image_origin FROM daily_record WHERE worker_id='m2'"), "Front-PC/");
  }
}

TEST(UploadImagesAloneTest, ImageFolderRemovedWhileRunningFailsTheUpload) {
  ServiceFixture f;
  ASSERT_TRUE(Ready(f)) << f.proc.Stderr();
  const std::string images = f.dir / support::ImagesFolderName();
  // An upload that works first shows that the later failure comes from the removed folder and not
  // from the set-up.
  EXPECT_EQ(Upload(f.port, Body("r1", Json::array({Image("cam1", "QQ==")}))).status, 200);
  fs::remove_all(images);
  auto r = Upload(f.port, Body("r2", Json::array({Image("cam1", "QQ=="), Image("cam2", "Qg==")})));
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(r.Json(), Envelope(500, "500", "图片保存失败"));
  // group_concat would list every worker stored, so "r1" alone also shows that r2 left no entry.
  EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT group_concat(worker_id) FROM daily_record"), "r1");
  EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM image"), "1");
  // The upload must not bring the folder back by itself.
  EXPECT_FALSE(fs::exists(images));
  // Once the folder is back, the same request is stored whole.
  fs::create_directories(images);
  r = Upload(f.port, Body("r2", Json::array({Image("cam1", "QQ=="), Image("cam2", "Qg==")})));
  EXPECT_EQ(r.status, 200) << r.body;
  // The file of r1 went with the old folder, so these two are the images of the repeated request.
  EXPECT_EQ(support::StoredImages(images).size(), 2u);
}

// A tmpfs of `bytes` mounted on a folder for the life of the object.
class SmallDisk {
 public:
  SmallDisk(const std::string& where, size_t bytes) : where_(where) {
    // Mounting needs root. Without it, or when the mount fails, the object stays unmounted and the
    // caller has to ask mounted() before relying on the size limit.
    if (::geteuid() != 0) return;
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    // A lazy unmount takes the folder out of the tree even while a file in it is still open.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

TEST(UploadImagesAloneTest, FullImageDiskStoresNothingOfTheUpload) {
  // The order of these objects matters: they are destroyed in reverse, so the service stops first,
  // then the disk is unmounted, then its folder is removed.
  support::TempDir disk_dir;
  SmallDisk disk(disk_dir.path(), 256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  ServiceFixture f([&](Json& c) { c["ImagePath"] = disk_dir.path(); });
  ASSERT_TRUE(Ready(f)) << f.proc.Stderr();
  // Two images of 100 KiB take 200 of the 256 KiB, a third would need 300.
  const std::string image(100 * 1024, 'x');
  // Two images fit, the third does not: none of the three stays.
  auto r = Upload(f.port, Body("full", Json::array({Image("cam1", Base64Encode(image)), Image("cam2", Base64Encode(image)),
                                                   Image("cam3", Base64Encode(image))})));
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(r.Json(), Envelope(500, "500", "图片保存失败"));
  EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM daily_record"), "0");
  EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM image"), "0");
  EXPECT_EQ(support::StoredImages(disk_dir.path()), std::set<std::string>{});
  // The space of the taken-back files is free again.
  r = Upload(f.port, Body("fits", Json::array({Image("cam1", Base64Encode(image)), Image("cam2", Base64Encode(image))})));
  // Had the refused upload left its first two files behind, about 56 KiB would be free and not
  // even one image would fit.
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(support::StoredImages(disk_dir.path()).size(), 2u);
  EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM image"), "2");
}

TEST(UploadImagesAloneTest, ImageRowFailureRollsBackTheEntry) {
  ServiceFixture f;
  ASSERT_TRUE(Ready(f)) << f.proc.Stderr();
  // The trigger can be set only once Ready has seen the image table. It lets the entry and the
  // file be written and then refuses the image row, which is the late failure this test needs.
  support::SqlRows(f.proc.DbPath(),
                   "CREATE TRIGGER refuse_images BEFORE INSERT ON image BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = Upload(f.port, Body("rb", Json::array({Image("cam1", "QQ==")})));
  EXPECT_EQ(r.status, 500);
  Json j = r.Json();
  EXPECT_EQ(j["code"], 500);
  EXPECT_EQ(j["msg"], "fail");
  EXPECT_EQ(j["data"]["resultCode"], "500");
  // A refused row has its own message, different from that of a file that could not be written.
  EXPECT_EQ(j["data"]["resultData"], "青岚日志图片保存失败");
  EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM daily_record"), "0");
  EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM image"), "0");
  EXPECT_EQ(support::StoredImages(f.dir / support::ImagesFolderName()), std::set<std::string>{}) << "the written file is taken back";
  // An entry without images needs no image row and is still stored.
  r = Upload(f.port, Body("rb2"));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(SqlValue(f.proc.DbPath(), "SELECT count(*) FROM daily_record"), "1");
}

}  // namespace
