/*
 * Exercises the work log's listing and its workbook export on a test store filled by direct SQL.
 * The helpers for search text and for bytes written as decimal strings are checked first.
 * LogServiceTest then adds entries and images, asks the service for a page or a workbook, and
 * looks at the envelope data or the raw text. Page text is compared with that of PageTheOldWay, so
 * a change to the page's form must be made in both. Exported bytes are written to a file and its
 * cells read back.
 */
#include "service/work_log/quellin_log_manage_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dto/data.h"
#include "models/daily_record.h"
#include "models/store_fixture.h"
#include "service/snapshots/quellin_image_service.h"
#include "service/work_log/xlsx_parts.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/net/http_server/context.h"

namespace service::work_log {
namespace {

using Json = nlohmann::ordered_json;
using tavlib::common::utils::Status;

// A result as the answer's envelope data carries it.
dto::Data AsData(const service::Result<Json>& r) {
  // Only the message survives a failure; the kind of error is not carried into the envelope.
  return r.ok() ? dto::Ok(*r) : dto::Fail(r.error().Message);
}

TEST(StripQueryParamsTest, RemovesSpacesAndSingleQuotesOnly) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"A 001", "A001"},
      {" ' '' ", ""},
      {"o'neil\"x\ty", "oneil\"x\ty"},  // double quote and tab stay
      {"青 岚", "青岚"},
      {"a\xE3\x80\x80" "b", "a\xE3\x80\x80" "b"},  // ideographic space is not U+0020
  };
  for (const Case& c : cases) EXPECT_EQ(StripQueryParams(c.in), c.want) << c.in;
}

TEST(ByteStringsTest, DecimalWithoutLeadingZeros) {
  // The explicit length of 7 keeps the bytes after the NUL. Bytes count as unsigned, so \xff gives
  // 255 and not -1.
  EXPECT_EQ(ByteStrings(std::string("PK\x03\x04\x00\xff\x0a", 7)).dump(),
            R"(["80","75","3","4","0","255","10"])");
  EXPECT_EQ(ByteStrings("").dump(), "[]");
}

TEST(ByteStringsTest, TextFormMatchesTheJsonValue) {
  // Holds every byte value once, from 255 down to 0, so numbers of three, two and one digits all
  // occur.
  std::string every;
  for (int b = 255; b >= 0; --b) every.push_back(static_cast<char>(b));
  for (const std::string& bytes : {std::string(), std::string(1, '\0'), every}) {
    // The leading x shows that text is appended, not replaced.
    std::string text = "x";
    AppendByteStrings(bytes, &text);
    EXPECT_EQ(text, "x" + ByteStrings(bytes).dump());
    // The length leaves out the x. A single NUL byte gives ["0"], which is 5 characters.
    EXPECT_EQ(ByteStringsLength(bytes), text.size() - 1);
  }
  // Written a piece at a time (empty pieces included), the array is the same.
  for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{{0}, {1}, {0, 0, 5}, {7, 7, 255}, {256}}) {
    // The element writer adds no brackets, so the test supplies both.
    std::string text = "[";
    size_t from = 0;
    bool first = true;
    // Each cut is an end offset, not a length: {0, 0, 5} means two empty pieces, then bytes 0 to
    // 4, then the rest after the loop. With {256} the final piece is the empty one.
    for (size_t cut : cuts) {
      AppendByteStringElements(std::string_view(every).substr(from, cut - from), first, &text);
      // Stays true until a piece with bytes has been written. Clearing it after an empty piece
      // would put a comma before the first element.
      first = first && cut == from;
      from = cut;
    }
    AppendByteStringElements(std::string_view(every).substr(from), first, &text);
    EXPECT_EQ(text + "]", ByteStrings(every).dump()) << cuts.size();
  }
}

// Rows are inserted by SQL and not through the service, so a test can choose the state, shop and
// creation time the listing depends on. Entries and images belong to tenant 1.
class LogServiceTest : public models::testing::StoreTest {
 protected:
  // Borrows the fixture's store; the scope must not be used after the test ends.
  service::Scope Shop(const std::string& shop = "S1") { return service::Scope{store_.get(), "1", shop}; }
  // The service with the address its image URLs point to.
  static QuellinLogManageService Service() { return QuellinLogManageService{{.LocalIp = "192.168.1.20", .Port = "8099"}}; }

  void AddEntry(const std::string& uid, const std::string& create_time, const std::string& worker,
                const std::string& content = "c", const std::string& origin = "pc/cam1",
                const std::string& shop = "S1", int state = 0) {
    Exec("INSERT INTO daily_record (uid, tenant_id, shop_code, worker_id, content, state, image_origin, "
         "trigger_condition, key_id, create_time, is_upload) VALUES (?,?,?,?,?,?,?,?,?,?,0)",
         {uid, std::string("1"), shop, worker, content, int64_t{state}, origin, std::string("刷卡"),
          std::string("K") + uid, create_time});
  }
  // The path doubles as the image's uid, and record_uid ties it to an entry.
  void AddImage(const std::string& record_uid, const std::string& path) {
    Exec("INSERT INTO image (uid, tenant_id, shop_code, oss_image_url, daily_record_uid, shooting_time, "
         "image_content) VALUES (?,?,?,?,?,?,?)",
         {path, std::string("1"), std::string("S1"), path, record_uid, std::string("10:11:12"),
          std::string("正面")});
  }

  // The export is called with page and size 0, which the listing refuses.
  static models::DailyRecordListDTO Filter(int page, int size, std::string query = "") {
    models::DailyRecordListDTO f;
    f.Page = page;
    f.Size = size;
    f.QueryParams = std::move(query);
    return f;
  }
};

TEST_F(LogServiceTest, RejectsPageBeforeSize) {
  struct Case {
    int page, size;
    const char* want;
  };
  // With both values wrong, {0, 0} still answers with the page text, so page is checked first.
  const Case cases[] = {{0, 0, "page必须大于0"}, {-1, 10, "page必须大于0"}, {1, -5, "size必须大于0"}, {1, 0, "size必须大于0"}};
  for (const Case& c : cases) {
    dto::Data d = AsData(Service().GetDailyRecordList(Shop(), Filter(c.page, c.size)));
    EXPECT_EQ(d.ResultCode, "500");
    EXPECT_EQ(d.ResultData, c.want) << c.page << "/" << c.size;
  }
}

TEST_F(LogServiceTest, ListsOnePageNewestFirstWithImagesAndTotals) {
  AddEntry("a", "2022-05-23 10:00:00+08:00", "w1");
  AddEntry("b", "2022-05-23 11:00:00.5+08:00", "w2");
  AddEntry("c", "2022-05-23 12:00:00+08:00", "w3");
  // State 1 keeps this entry out and shop S2 the next, though both are newer than the listed ones.
  AddEntry("hidden", "2022-05-23 13:00:00+08:00", "w4", "c", "pc", "S1", 1);
  AddEntry("other", "2022-05-23 14:00:00+08:00", "w5", "c", "pc", "S2");
  AddImage("b", "/20220523/1.jpeg");

  dto::Data d = AsData(Service().GetDailyRecordList(Shop(), Filter(1, 2)));
  ASSERT_EQ(d.ResultCode, "200") << d.ResultData;
  // Three entries at two a page round up to two pages.
  EXPECT_EQ(d.ResultData["totalPage"], 2);
  EXPECT_EQ(d.ResultData["totalElements"], 3);
  const Json& data = d.ResultData["data"];
  ASSERT_EQ(data.size(), 2u);
  // An entry without images has an empty array here, not null.
  EXPECT_EQ(data[0].dump(),
            R"({"uid":"c","workerID":"w3","content":"c","imageOrigin":"pc/cam1","triggerCondition":"刷卡",)"
            R"("createTime":"2022-05-23 12:00:00","imagesInfo":[],"keyID":"Kc"})");
  // The stored half second is dropped from the shown time.
  EXPECT_EQ(data[1]["createTime"], "2022-05-23 11:00:00");
  EXPECT_EQ(data[1]["imagesInfo"].dump(),
            R"([{"shootingTime":"10:11:12","ossImageURL":"http://192.168.1.20:8099/images/20220523/1.jpeg",)"
            R"("imageContent":"正面"}])");

  // A page past the end is still a success, with the true totals and no entries.
  dto::Data past = AsData(Service().GetDailyRecordList(Shop(), Filter(3, 2)));
  ASSERT_EQ(past.ResultCode, "200");
  EXPECT_EQ(past.ResultData.dump(), R"({"totalPage":2,"totalElements":3,"data":[]})");
}

// The page as it was built before its text was written directly: one images
// answer per entry, every URL with its own address lookup, one document.
std::string PageTheOldWay(const service::Scope& s, const models::DailyRecordListDTO& f) {
  models::DailyRecord q;
  q.Db = s.Db;
  q.TenantID = s.TenantID;
  q.ShopCode = s.ShopCode;
  auto rows = q.GetDailyRecordList(f);
  EXPECT_TRUE(rows.ok());
  Json list = Json::array();
  for (const models::DailyRecordVO& r : *rows) {
    service::snapshots::QuellinImageService images;
    images.Endpoint = {.LocalIp = "192.168.1.20", .Port = "8099"};
    // Stays null if the images cannot be read, which is how the listing must show that entry too.
    Json got = nullptr;
    auto d = images.GetImagesInfo(s, r.UID);
    if (d.ok()) got = service::snapshots::ImagesInfoJson(*d);
    list.push_back(Json{{"uid", r.UID},
                        {"workerID", r.WorkerID},
                        {"content", r.Content},
                        {"imageOrigin", r.ImageOrigin},
                        {"triggerCondition", r.TriggerCondition},
                        {"createTime", tavlib::common::utils::DatetimeToString(r.CreateTime, "datetime")},
                        {"imagesInfo", std::move(got)},
                        {"keyID", r.KeyID}});
  }
  dto::PageDTO page;
  // Adding size minus 1 before dividing rounds up: 13 entries at 5 a page give 17 / 5 = 3 pages.
  page.TotalPage = static_cast<int32_t>((*q.GetCount(f) + f.Size - 1) / f.Size);
  page.TotalElements = static_cast<int32_t>(*q.GetCount(f));
  page.Data = std::move(list);
  // Uses the server's own encoder because the comparison is by bytes; a plain dump() would throw
  // on invalid UTF-8.
  return tavlib::net::http_server::EncodeJSON(page.ToJson());
}

TEST_F(LogServiceTest, PageTextIsTheOldAnswerByteForByte) {
  // Texts that JSON or the HTML-safe step escape, or that are not UTF-8.
  const std::string odd[] = {"<b>&\"q\"</b>", "back\\slash\ttab\x01", "青岚 line\xE2\x80\xA8sep",
                             "bad \xFF\xC3 bytes", "plain"};
  // Entries 10 and 11 fall in the same whole seconds as 0 and 1 and differ only in the fraction,
  // so the order also depends on that. The shifted indexes give each entry a different odd text in
  // worker, content and origin.
  for (int i = 0; i < 12; ++i) {
    const std::string uid = "entry-" + std::to_string(i);
    AddEntry(uid, "2022-05-23 10:00:0" + std::to_string(i % 10) + "." + std::to_string(i + 1) + "+08:00",
             "w" + odd[i % 5], odd[(i + 1) % 5], odd[(i + 2) % 5]);
  }
  // An empty uid is the edge case for matching images to entries; both ways must agree on it.
  AddEntry("", "2022-05-23 09:00:00+08:00", "no uid");
  // Three images for most entries, their rows interleaved between entries.
  for (int k = 0; k < 3; ++k) {
    // Steps by two after a multiple of four, so i runs 11, 10, 9, 8, 6, 5, 4, 2, 1, 0. Entries 3
    // and 7 thus have no images.
    for (int i = 11; i >= 0; i -= 1 + (i % 4 == 0)) {
      Exec("INSERT INTO image (uid, tenant_id, shop_code, oss_image_url, daily_record_uid, shooting_time, "
           "image_content) VALUES (?,?,?,?,?,?,?)",
           {"img-" + std::to_string(i) + "-" + std::to_string(k), std::string("1"), std::string("S1"),
            "/20220523/" + std::to_string(i) + odd[k] + ".jpeg", "entry-" + std::to_string(i),
            odd[(k + i) % 5], odd[(k + 2 * i) % 5]});
    }
  }
  // A page holding all 13 entries, a full page from the middle, and a short page with a search
  // text.
  for (const auto& f : {Filter(1, 100), Filter(2, 5), Filter(1, 3, "w")}) {
    SCOPED_TRACE(std::to_string(f.Page) + "/" + std::to_string(f.Size));
    // The text already present must be kept, since the page is appended to it.
    std::string text = "head:";
    ASSERT_TRUE(Service().AppendDailyRecordListJSON(Shop(), f, &text).ok());
    EXPECT_EQ(text, "head:" + PageTheOldWay(Shop(), f));
    // The listing given as a JSON value must match the written text; substr(5) skips "head:".
    EXPECT_EQ(AsData(Service().GetDailyRecordList(Shop(), f)).ResultData.dump(),
              Json::parse(text.substr(5)).dump());
  }
  // Unreadable images: every entry listed with null, as each one failed alone before.
  Exec("DROP TABLE image");
  std::string text;
  ASSERT_TRUE(Service().AppendDailyRecordListJSON(Shop(), Filter(1, 100), &text).ok());
  EXPECT_EQ(text, PageTheOldWay(Shop(), Filter(1, 100)));
}

TEST_F(LogServiceTest, SearchTextIsStrippedForTheListing) {
  AddEntry("a", "2022-05-23 10:00:00+08:00", "A001");
  AddEntry("b", "2022-05-23 11:00:00+08:00", "B002");
  // Stripping the space and the quote turns the search into A001, which only the first entry has.
  dto::Data d = AsData(Service().GetDailyRecordList(Shop(), Filter(1, 10, "A 0'01")));
  ASSERT_EQ(d.ResultCode, "200");
  ASSERT_EQ(d.ResultData["data"].size(), 1u);
  EXPECT_EQ(d.ResultData["data"][0]["uid"], "a");
  // Only spaces and quotes: no search filter at all.
  EXPECT_EQ(
      AsData(Service().GetDailyRecordList(Shop(), Filter(1, 10, " ' "))).ResultData["totalElements"],
      2);
}

TEST_F(LogServiceTest, QueryFailuresUseTheirMessages) {
  Exec("DROP TABLE daily_record");
  dto::Data list = AsData(Service().GetDailyRecordList(Shop(), Filter(1, 10)));
  EXPECT_EQ(list.ResultCode, "500");
  EXPECT_EQ(list.ResultData, "日志列表查询失败");
  // The export has a failure text of its own, and page 0 and size 0 are not what it complains
  // about.
  dto::Data excel = AsData(QuellinLogManageService::GetDailyRecordExcel(Shop(), Filter(0, 0)));
  EXPECT_EQ(excel.ResultCode, "500");
  EXPECT_EQ(excel.ResultData, "青岚日志Excel导出失败");
}

TEST_F(LogServiceTest, UnreadableImagesLeaveTheEntryListedWithNull) {
  AddEntry("a", "2022-05-23 10:00:00+08:00", "w1");
  Exec("DROP TABLE image");
  dto::Data d = AsData(Service().GetDailyRecordList(Shop(), Filter(1, 10)));
  ASSERT_EQ(d.ResultCode, "200");
  ASSERT_EQ(d.ResultData["data"].size(), 1u);
  // Null tells images that could not be read from an entry that has none.
  EXPECT_TRUE(d.ResultData["data"][0]["imagesInfo"].is_null());
}

TEST_F(LogServiceTest, ExportsAWorkbookAndLeavesNoTempFile) {
  AddEntry("a", "2022-05-23 10:00:00+08:00", "w1", "a b", "pc/cam1");
  AddEntry("b", "2022-05-23 11:00:00.25+08:00", "w2", "ab", "pc/cam2");
  AddEntry("c", "2022-05-23 12:00:00+08:00", "w3", "zz", "pc/cam3");

  support::TempDir tmp;
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the text getenv returned.
  const std::string saved_tmp = old ? old : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  models::DailyRecordListDTO f = Filter(0, 0, "a b");  // matched with its space
  dto::Data d = AsData(QuellinLogManageService::GetDailyRecordExcel(Shop(), f));
  // Restored before any assertion, because a failing ASSERT leaves the test at once.
  old ? setenv("TMPDIR", saved_tmp.c_str(), 1) : unsetenv("TMPDIR");
  // Must come before out.xlsx is written into the same folder.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  ASSERT_EQ(d.ResultCode, "200") << d.ResultData;
  std::string bytes;
  ASSERT_TRUE(quellin_test::BytesFromStrings(d.ResultData, &bytes));
  ASSERT_GE(bytes.size(), 4u);
  // These four bytes open a zip archive's first entry, and an xlsx file is a zip archive.
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  const std::string file = tmp / "out.xlsx";
  support::WriteFile(file, bytes);
  auto cells = quellin_test::SheetCells(file);
  // Whole maps are compared, so an extra cell would fail as well. Entry b, with "ab", must not
  // match "a b".
  const std::map<std::string, std::string> want = {
      {"A1", "序号"}, {"B1", "存储时间"}, {"C1", "图片来源"}, {"D1", "触发条件"}, {"E1", "操作员"}, {"F1", "相关详情"},
      {"A2", "1"},    {"B2", "2022-05-23 10:00:00"}, {"C2", "pc/cam1"}, {"D2", "刷卡"}, {"E2", "w1"}, {"F2", "a b"}};
  EXPECT_EQ(cells, want);

  // Without a search text every entry is exported, newest first.
  dto::Data all = AsData(QuellinLogManageService::GetDailyRecordExcel(Shop(), Filter(0, 0)));
  ASSERT_EQ(all.ResultCode, "200");
  ASSERT_TRUE(quellin_test::BytesFromStrings(all.ResultData, &bytes));
  support::WriteFile(file, bytes);
  cells = quellin_test::SheetCells(file);
  // A heading row and three entries, six columns each.
  EXPECT_EQ(cells.size(), 24u);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"A2", "1"}, {"B2", "2022-05-23 12:00:00"}, {"F2", "zz"},
      {"A3", "2"}, {"B3", "2022-05-23 11:00:00"}, {"E3", "w2"},
      {"A4", "3"}, {"C4", "pc/cam1"}};
  for (const auto& [ref, text] : rows) EXPECT_EQ(cells[ref], text) << ref;
}

TEST_F(LogServiceTest, StreamedExportKeepsOrderAndNumbersOverManyRowsAndPieces) {
  // Entry i is created i seconds after midnight, so 1500 falls at 00:25:00 and a higher number is
  // always newer.
  constexpr int kEntries = 1500;
  // One statement, so the entries need not be committed one by one.
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
       "INSERT INTO daily_record (uid, tenant_id, shop_code, worker_id, content, state, image_origin, "
       "trigger_condition, key_id, create_time, is_upload) "
       "SELECT 'u' || i, '1', 'S1', 'w' || i, 'c' || i, 0, 'pc/cam', '刷卡', 'k', "
       "printf('2022-05-23 %02d:%02d:%02d+08:00', i / 3600, i / 60 % 60, i % 60), 0 FROM n",
       {int64_t{kEntries}});

  std::string bytes;
  int pieces = 0;
  // The receiver joins the pieces in the order they arrive; the result must be a readable
  // workbook.
  auto s = QuellinLogManageService::WriteDailyRecordWorkbook(Shop(), Filter(0, 0), [&](std::string_view piece) {
    ++pieces;
    bytes.append(piece);
    return Status::OK();
  });
  ASSERT_TRUE(s.ok()) << s.error().Message;
  // More than one piece shows that the workbook is not handed over as a single block.
  EXPECT_GT(pieces, 1);
  support::TempDir tmp;
  support::WriteFile(tmp / "out.xlsx", bytes);
  auto cells = quellin_test::SheetCells(tmp / "out.xlsx");
  EXPECT_EQ(cells.size(), 6u * (kEntries + 1));
  for (int row = 2; row <= kEntries + 1; ++row) {
    // Row 2 holds entry 1500 and row 1501 holds entry 1, while column A counts upwards from 1.
    const int entry = kEntries + 2 - row;  // newest first
    const std::string r = std::to_string(row);
    ASSERT_EQ(cells["A" + r], std::to_string(row - 1)) << r;
    ASSERT_EQ(cells["E" + r], "w" + std::to_string(entry)) << r;
    ASSERT_EQ(cells["F" + r], "c" + std::to_string(entry)) << r;
  }
}

TEST_F(LogServiceTest, OverlongTextIsCutToWhatACellHolds) {
  std::string long_content;
  // Each character takes three bytes in UTF-8, so the text is 120000 bytes long.
  for (int i = 0; i < 40000; ++i) long_content += "字";
  AddEntry("a", "2022-05-23 10:00:00+08:00", "w1", long_content);
  dto::Data d = AsData(QuellinLogManageService::GetDailyRecordExcel(Shop(), Filter(0, 0)));
  ASSERT_EQ(d.ResultCode, "200") << d.ResultData;
  std::string bytes;
  ASSERT_TRUE(quellin_test::BytesFromStrings(d.ResultData, &bytes));
  support::TempDir tmp;
  support::WriteFile(tmp / "out.xlsx", bytes);
  // The limit counts characters, not bytes: 32767 of them are 98301 bytes, and the cut never
  // splits one.
  EXPECT_EQ(quellin_test::SheetCells(tmp / "out.xlsx")["F2"], long_content.substr(0, 32767 * 3));
}

}  // namespace
}  // namespace service::work_log
