// The work-log listing (getDailyRecordList) against the real binary.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/work_log_fixture.h"

namespace quellin_test {
namespace {

// Checks paging, search and time filtering of the listing by storing entries with known times and
// comparing the uids that come back, in order. Most checks run through Uids, which calls List and
// so also requires a 200 answer. Stamp gives entries distinct days, which makes the expected
// newest-first order readable from the numbers passed to it.
constexpr const char* kList = "/api/v1/quellin/getDailyRecordList";

// Stamp(5) gives "2022-05-05 09:30:15.25+08:00". The day is padded to two digits so that text
// order equals date order; keep i between 1 and 31 for a real date.
std::string Stamp(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "2022-05-%02d 09:30:15.25+08:00", i);
  return buf;
}

// The defaults leave search and time filter off, so a call with two arguments tests paging alone.
Json ListBody(int page, int size, const std::string& query = "", const std::string& start = "",
              const std::string& end = "") {
  return Json{{"queryParams", query}, {"startTime", start}, {"endTime", end}, {"page", page}, {"size", size}};
}

class DailyRecordListTest : public WorkLogTest {
 protected:
  Json List(const Json& body, int want_status = 200) {
    auto res = Post(kList, body.dump());
    // A wrong status is recorded but does not stop the helper, which goes on to parse the body.
    EXPECT_EQ(res.status, want_status) << res.body;
    return res.Json();
  }
  // The uids of a successful page, in answer order.
  std::vector<std::string> Uids(const Json& body) {
    // The answer is kept in a named variable because looping over a reference into a temporary
    // would leave it dangling.
    Json env = List(body);
    std::vector<std::string> out;
    for (const auto& e : env["data"]["resultData"]["data"]) out.push_back(e["uid"]);
    return out;
  }
};

TEST_F(DailyRecordListTest, RefusesBadPagingAndUndecodableBodies) {
  struct Case {
    std::string body;
    int status;
    std::string want;
  };
  // The first case has both values wrong and expects the page message, so page is checked before
  // size. A page sent as text, or no body at all, fails in decoding and gives 400 instead of 500.
  const std::vector<Case> cases = {
      {ListBody(0, 0).dump(), 500, R"({"code":500,"data":{"resultCode":"500","resultData":"page必须大于0"},"msg":"fail"})"},
      {ListBody(1, -5).dump(), 500, R"({"code":500,"data":{"resultCode":"500","resultData":"size必须大于0"},"msg":"fail"})"},
      {R"({"page":"1","size":10})", 400, R"({"code":500,"data":{"resultCode":"500","resultData":"请检查参数"},"msg":"fail"})"},
      {"", 400, R"({"code":500,"data":{"resultCode":"500","resultData":"请检查参数"},"msg":"fail"})"},
  };
  for (const Case& c : cases) {
    auto res = Post(kList, c.body);
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(res.body, c.want) << c.body;
    EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8") << c.body;
  }
  // The explicit headers carry a shop but no tenant; paging is valid, so the missing tenant is
  // what gets reported.
  auto anonymous = Post(kList, ListBody(1, 10).dump(), {{"shopCode", "S1"}});
  EXPECT_EQ(anonymous.status, 500);
  EXPECT_EQ(anonymous.body, R"({"code":500,"data":{"resultCode":"500","resultData":"租户号为空"},"msg":"fail"})");
}

TEST_F(DailyRecordListTest, PagesTwentyFiveEntriesNewestFirst) {
  for (int i = 1; i <= 25; ++i) {
    Add({.uid = "e" + std::to_string(i), .create_time = Stamp(i), .worker_id = "w" + std::to_string(i),
         .content = "详情" + std::to_string(i), .key_id = "K" + std::to_string(i)});
  }
  // Both extra entries are newer than e25, so if the state or shop filter failed they would head
  // page 1 and raise the total to 26 or 27.
  Add({.uid = "hidden", .create_time = Stamp(26), .state = 1});
  Add({.uid = "other-shop", .create_time = Stamp(27), .shop_code = "S2"});
  AddImage("e25", "/20220525/1653442215123456.jpeg", "2022-05-25 09:30:15", "front");
  AddImage("e25", "/20220525/1653442215654321.jpeg", "2022-05-25 09:30:16", "back");

  Json first = List(ListBody(1, 10));
  EXPECT_EQ(first["code"], 200);
  EXPECT_EQ(first["msg"], "ok");
  const Json& page = first["data"]["resultData"];
  // 25 entries at 10 per page make 10 + 10 + 5, so the page count rounds up to 3.
  EXPECT_EQ(page["totalPage"], 3);
  EXPECT_EQ(page["totalElements"], 25);
  ASSERT_EQ(page["data"].size(), 10u);
  // Index 1 is e24, which has no images: the list must be an empty array, not null or absent.
  // Comparing the dumped text also fixes the field order and shows the stored ".25+08:00" being
  // cut off.
  EXPECT_EQ(page["data"][1].dump(),
            R"({"uid":"e24","workerID":"w24","content":"详情24","imageOrigin":"PC/cam1","triggerCondition":"刷卡",)"
            R"("createTime":"2022-05-24 09:30:15","imagesInfo":[],"keyID":"K24"})");
  // Images carry full URLs with the configured address and port, whatever order the rows come in.
  const Json& images = page["data"][0]["imagesInfo"];
  ASSERT_EQ(images.size(), 2u);
  const std::string base = std::string("http://") + kLocalIp + ":" + std::to_string(f_.port) + "/images";
  std::vector<std::string> urls = {images[0]["ossImageURL"], images[1]["ossImageURL"]};
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{base + "/20220525/1653442215123456.jpeg",
                                            base + "/20220525/1653442215654321.jpeg"}));
  for (const auto& image : images) {
    // Keys are compared as a sequence, so their order in the answer is checked along with their
    // names.
    std::vector<std::string> keys;
    for (const auto& [k, v] : image.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"shootingTime", "ossImageURL", "imageContent"}));
  }

  // Page 3 skips 20 entries and holds the remaining five. A page past the end is no error: it
  // keeps the totals and returns an empty list, while a search without matches reports zero pages.
  EXPECT_EQ(Uids(ListBody(3, 10)), (std::vector<std::string>{"e5", "e4", "e3", "e2", "e1"}));
  Json past = List(ListBody(4, 10));
  EXPECT_EQ(past["data"]["resultData"].dump(), R"({"totalPage":3,"totalElements":25,"data":[]})");
  Json none = List(ListBody(1, 10, "nobody"));
  EXPECT_EQ(none["data"]["resultData"].dump(), R"({"totalPage":0,"totalElements":0,"data":[]})");
}

TEST_F(DailyRecordListTest, SearchIsStrippedThenMatchedExactlyOrByLike) {
  // The worker ID has to equal the search text, while content and image origin need only contain
  // it. So "ab" finds worker "ab" but not "abc", and it also finds "gate AB open" because LIKE
  // ignores ASCII case.
  Add({.uid = "exact", .create_time = Stamp(1), .worker_id = "ab"});
  Add({.uid = "content", .create_time = Stamp(2), .worker_id = "x1", .content = "gate AB open"});
  Add({.uid = "origin", .create_time = Stamp(3), .worker_id = "x2", .image_origin = "PC-ab/cam1"});
  Add({.uid = "longer", .create_time = Stamp(4), .worker_id = "abc"});
  Add({.uid = "wild", .create_time = Stamp(5), .worker_id = "x3", .content = "a_b 50%"});

  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  // Wildcards in the search text stay active: "%" alone matches all five entries, and "50%"
  // matches content holding "50". Expected uids run from the highest Stamp down.
  const std::vector<Case> cases = {
      {"ab", {"origin", "content", "exact"}},
      {" a 'b' ", {"origin", "content", "exact"}},  // spaces and quotes removed first
      {"abc", {"longer"}},
      {"a_b", {"wild"}},                          // "_" matches any one character, "a_b" itself too
      {"50%", {"wild"}},
      {"%", {"wild", "longer", "origin", "content", "exact"}},
      {" '' ", {"wild", "longer", "origin", "content", "exact"}},  // nothing left: no search filter
  };
  // The brackets make leading and trailing spaces of a query visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(Uids(ListBody(1, 10, c.query)), c.want) << "[" << c.query << "]";
}

TEST_F(DailyRecordListTest, TimeFilterComparesStoredText) {
  Add({.uid = "early", .create_time = "2022-05-01 00:00:00+08:00"});
  Add({.uid = "late-in-second", .create_time = "2022-05-31 23:59:59.5+08:00"});
  Add({.uid = "middle", .create_time = "2022-05-15 12:00:00+08:00"});
  Add({.uid = "june", .create_time = "2022-06-01 00:00:00+08:00"});

  struct Case {
    std::string start, end;
    std::vector<std::string> want;
  };
  // Bounds are compared as plain text, and a longer string sorts after its own prefix. So
  // "2022-05-01 00:00:00+08:00" passes the start "2022-05-01 00:00:00", while "2022-06-01
  // 00:00:00+08:00" falls after the end "2022-06". An empty end sorts before any stored time,
  // which leaves nothing.
  const std::vector<Case> cases = {
      {"2022-05-01 00:00:00", "2022-05-31 23:59:59", {"middle", "early"}},  // the fraction sorts after the bound
      {"", "2022-05-02", {"june", "late-in-second", "middle", "early"}},   // no start: no time filter
      {"2022-05-01", "", {}},                                             // start without end: nothing
      {"2022-05-15", "2022-06", {"late-in-second", "middle"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Uids(ListBody(1, 10, "", c.start, c.end)), c.want) << c.start << " .. " << c.end;
  }
}

}  // namespace
}  // namespace quellin_test
