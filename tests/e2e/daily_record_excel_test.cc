// The work-log Excel export (getDailyRecordExcel) against the real binary.

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/work_log_fixture.h"
#include "service/work_log/xlsx_parts.h"
#include "support/temp_dir.h"

namespace quellin_test {
namespace {

// Exercises two export routes end to end: entries are stored through the fixture, a JSON body is
// posted, and the answer is taken apart down to single sheet cells. One route returns the workbook
// as decimal byte strings inside the JSON envelope, the other as raw bytes, and the last test
// compares their cells. Envelope answers go through Workbook, which writes the decoded bytes to a
// temporary file that the unzip and cell helpers then read by path.
constexpr const char* kExcel = "/api/v1/quellin/getDailyRecordExcel";
constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Page and size stay 0, values the listing route refuses, so a successful export also shows that
// paging does not limit it.
Json ExcelBody(const std::string& start, const std::string& end, const std::string& query = "") {
  return Json{{"queryParams", query}, {"startTime", start}, {"endTime", end}, {"page", 0}, {"size", 0}};
}

class DailyRecordExcelTest : public WorkLogTest {
 protected:
  // The workbook of a successful export, written to a file for unzip.
  std::string Workbook(const support::HttpResponse& res) {
    Json env = res.Json();
    // ASSERT macros return void and cannot be used in a function with a result, so these are
    // EXPECT. After a failed check a path is still returned, and later reads may add failures of
    // their own.
    EXPECT_EQ(env["code"], 200);
    EXPECT_EQ(env["msg"], "ok");
    EXPECT_EQ(env["data"]["resultCode"], "200");
    std::string bytes;
    EXPECT_TRUE(BytesFromStrings(env["data"]["resultData"], &bytes));
    // The name is fixed, so a second call in the same test overwrites the first workbook. Finish
    // reading the earlier file before calling again.
    const std::string path = tmp_ / "export.xlsx";
    support::WriteFile(path, bytes);
    return path;
  }
  support::TempDir tmp_;
};

TEST_F(DailyRecordExcelTest, RefusesShortOrControlTimesWithAnEmptyBody) {
  struct Case {
    std::string start, end;
  };
  // Lengths matter here: "2022-5-1" has 8 characters and "2022-5-31" has 9, both short of a full
  // ten-character date. The NUL case is built with an explicit length of 10, so it is long enough
  // and has to be refused for its control character; without that length the string would end
  // before the NUL. The tab case is likewise a full 19 characters.
  const Case cases[] = {
      {"2022-5-1", "2022-05-31 23:59:59"},
      {"2022-05-01", "2022-5-31"},
      {"", ""},
      {"2022-05\r\nX:", "2022-05-31"},           // would split the download header
      {"2022-05-01", std::string("2022-05-3\0", 10)},
      {"2022-05-01", "2022\t05-31 23:59:59"},
  };
  for (const Case& c : cases) {
    auto res = Post(kExcel, ExcelBody(c.start, c.end).dump());
    EXPECT_EQ(res.status, 500) << c.start << " / " << c.end;
    EXPECT_EQ(res.body, "");
    EXPECT_FALSE(res.HasHeader("Content-Disposition"));
    // A CR LF copied into a header would start a new header line, so the name placed after it in
    // the fourth case is looked for here.
    EXPECT_FALSE(res.HasHeader("X"));
  }
  // A number where a string is expected fails while decoding, before the time checks. That path
  // answers 400 with a JSON envelope, unlike the bare 500 above.
  auto undecodable = Post(kExcel, R"({"startTime":20220501})");
  EXPECT_EQ(undecodable.status, 400);
  EXPECT_EQ(undecodable.body, R"({"code":500,"data":{"resultCode":"500","resultData":"请检查参数"},"msg":"fail"})");
  EXPECT_FALSE(undecodable.HasHeader("Content-Disposition"));
  EXPECT_EQ(undecodable.Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(DailyRecordExcelTest, ExportsTheRangeNewestFirstWithDownloadHeaders) {
  Add({.uid = "a", .create_time = "2022-05-02 08:00:00.125+08:00", .worker_id = "w1", .content = "进门",
       .image_origin = "Front-PC/cam1", .trigger_condition = "刷卡"});
  Add({.uid = "b", .create_time = "2022-05-03 09:15:30+08:00", .worker_id = "w2", .content = "a b",
       .image_origin = "Front-PC/cam1,cam2", .trigger_condition = "人脸"});
  Add({.uid = "c", .create_time = "2022-05-20 18:45:00+08:00", .worker_id = "w3", .content = "出门",
       .image_origin = "Back-PC/cam3", .trigger_condition = "刷卡"});
  // Two entries that must stay out: this one lies just past the end of the range, and the next
  // lies inside it but belongs to another shop.
  Add({.uid = "june", .create_time = "2022-06-01 00:00:00+08:00", .worker_id = "w4"});
  Add({.uid = "other", .create_time = "2022-05-10 00:00:00+08:00", .shop_code = "S2"});

  auto res = Post(kExcel, ExcelBody("2022-05-01 00:00:00", "2022-05-31 23:59:59").dump());
  ASSERT_EQ(res.status, 200) << res.body;
  // The file name takes the first ten characters of each time, so "2022-05-01 00:00:00" becomes
  // "2022-05-01". The space stays plain in the quoted form but must be %20 in the filename* form.
  const std::string name = "%E9%9D%92%E5%B2%9A 2022-05-01-2022-05-31.xlsx";
  EXPECT_EQ(res.Header("Content-Type"), kXlsxType);
  // Standard form: the old name quoted, and the real one ("青岚 ...") as UTF-8.
  EXPECT_EQ(res.Header("Content-Disposition"),
            "attachment;filename=\"" + name + "\";filename*=utf-8''%E9%9D%92%E5%B2%9A%202022-05-01-2022-05-31.xlsx");
  EXPECT_EQ(res.Header("Access-Control-Expose-Headers"), "Content-Disposition");
  // Collects the three headers in the order they are iterated and skips the others, so additional
  // headers do not break the check.
  std::vector<std::string> order;
  for (const auto& [k, v] : res.headers) {
    if (k == "Content-Type" || k == "Content-Disposition" || k == "Access-Control-Expose-Headers") order.push_back(k);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Content-Type", "Content-Disposition", "Access-Control-Expose-Headers"}));
  const Json env = res.Json();
  const Json& array = env["data"]["resultData"];
  // Guards the four index reads below, since indexing a const array past its end is undefined.
  ASSERT_GE(array.size(), 4u);
  // Each byte is a decimal string, not a number: 80 and 75 are "P" and "K", and with 3 and 4 they
  // form the signature that opens a zip file.
  EXPECT_EQ(array[0], "80");
  EXPECT_EQ(array[1], "75");
  EXPECT_EQ(array[2], "3");
  EXPECT_EQ(array[3], "4");

  const std::string file = Workbook(res);
  EXPECT_NE(UnzipPart(file, "xl/workbook.xml").find("<sheet name=\"青岚操作日志\""), std::string::npos);
  const std::string sheet = UnzipPart(file, "xl/worksheets/sheet1.xml");
  // One unbroken string, so a missing, reordered or resized column fails as surely as a wrong
  // width.
  EXPECT_NE(sheet.find("<cols><col min=\"1\" max=\"1\" width=\"5\" customWidth=\"1\"/>"
                       "<col min=\"2\" max=\"2\" width=\"20\" customWidth=\"1\"/>"
                       "<col min=\"3\" max=\"3\" width=\"45\" customWidth=\"1\"/>"
                       "<col min=\"4\" max=\"4\" width=\"15\" customWidth=\"1\"/>"
                       "<col min=\"5\" max=\"5\" width=\"10\" customWidth=\"1\"/>"
                       "<col min=\"6\" max=\"6\" width=\"200\" customWidth=\"1\"/></cols>"),
            std::string::npos)
      << sheet;
  // Each row with its custom height (the optional spans attribute may or may not be written).
  for (int r = 1; r <= 4; ++r) {
    const std::regex row("<row r=\"" + std::to_string(r) + "\"( spans=\"1:6\")? ht=\"28.3464567\" customHeight=\"1\">");
    EXPECT_TRUE(std::regex_search(sheet, row)) << r;
  }
  // Header plus three entries make four rows; a fifth would mean that an excluded entry got in.
  EXPECT_EQ(sheet.find("<row r=\"5\""), std::string::npos);

  // Comparing whole maps also rejects extra cells. Column A counts rows from 1 in output order,
  // and column B drops fraction and zone: "2022-05-02 08:00:00.125+08:00" becomes "2022-05-02
  // 08:00:00".
  const std::map<std::string, std::string> want = {
      {"A1", "序号"}, {"B1", "存储时间"}, {"C1", "图片来源"}, {"D1", "触发条件"}, {"E1", "操作员"}, {"F1", "相关详情"},
      {"A2", "1"}, {"B2", "2022-05-20 18:45:00"}, {"C2", "Back-PC/cam3"}, {"D2", "刷卡"}, {"E2", "w3"}, {"F2", "出门"},
      {"A3", "2"}, {"B3", "2022-05-03 09:15:30"}, {"C3", "Front-PC/cam1,cam2"}, {"D3", "人脸"}, {"E3", "w2"}, {"F3", "a b"},
      {"A4", "3"}, {"B4", "2022-05-02 08:00:00"}, {"C4", "Front-PC/cam1"}, {"D4", "刷卡"}, {"E4", "w1"}, {"F4", "进门"},
  };
  EXPECT_EQ(SheetCells(file), want);

  // The search text is used unchanged: the space is matched, not removed.
  auto spaced = Post(kExcel, ExcelBody("2022-05-01", "2022-05-31", "a b").dump());
  ASSERT_EQ(spaced.status, 200);
  const auto cells = SheetCells(Workbook(spaced));
  // Twelve cells are two rows of six: the header and the one entry whose content is "a b". The
  // listing route would have searched for "ab" instead.
  EXPECT_EQ(cells.size(), 12u);
  EXPECT_EQ(cells.at("E2"), "w2");
}

TEST_F(DailyRecordExcelTest, StoredTextOfAnyKindStillGivesAWorkbookThatOpens) {
  // Each field carries a different hazard: U+FFFE and U+FFFF, which XML forbids; NUL and \x01; a
  // lone \xFF and an encoded surrogate, which are invalid UTF-8; and text shaped like a
  // spreadsheet character escape. Some literals are split because a hex escape would otherwise
  // swallow the next digit or letter, as in \x01 followed by c.
  Add({.uid = "bad", .create_time = "2022-05-02 08:00:00+08:00", .worker_id = "w\xEF\xBF\xBE" "1\xEF\xBF\xBF",
       .content = std::string("a\0b\x01" "c", 5), .image_origin = "PC\xFF/cam\xED\xA0\x80" "1",
       .trigger_condition = "_x0041_"});
  // Despite its uid this entry is older, so it lands on row 3 and shows that the odd row above it
  // does not damage what follows.
  Add({.uid = "later", .create_time = "2022-05-01 08:00:00+08:00", .worker_id = "w2", .content = "出门"});
  auto res = Post(kExcel, ExcelBody("2022-05-01", "2022-05-31").dump());
  ASSERT_EQ(res.status, 200) << res.body;
  std::map<std::string, std::string> cells;
  std::string error;
  ASSERT_TRUE(ParsedSheetCells(Workbook(res), &cells, &error)) << error;
  // Treatment differs by kind: the stray \xFF becomes U+FFFD while the surrogate bytes vanish.
  // Below, "_x0041_" must not turn into "A", the two noncharacters are dropped, and the control
  // characters survive the round trip.
  EXPECT_EQ(cells["C2"], "PC\xEF\xBF\xBD/cam1");
  EXPECT_EQ(cells["D2"], "_x0041_");
  EXPECT_EQ(cells["E2"], "w1");
  EXPECT_EQ(cells["F2"], std::string("a\0b\x01" "c", 5));
  EXPECT_EQ(cells["E3"], "w2");
  EXPECT_EQ(cells["F3"], "出门");
}

TEST_F(DailyRecordExcelTest, EmptyRangeGivesTheHeaderRowOnly) {
  Add({.uid = "a", .create_time = "2022-05-02 08:00:00+08:00"});
  auto res = Post(kExcel, ExcelBody("2021-01-01", "2021-12-31").dump());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Header("Content-Disposition"),
            "attachment;filename=\"%E9%9D%92%E5%B2%9A 2021-01-01-2021-12-31.xlsx\";"
            "filename*=utf-8''%E9%9D%92%E5%B2%9A%202021-01-01-2021-12-31.xlsx");
  const std::string file = Workbook(res);
  const std::string sheet = UnzipPart(file, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("width=\"200\""), std::string::npos);
  EXPECT_NE(sheet.find("<row r=\"1\""), std::string::npos);
  EXPECT_EQ(sheet.find("<row r=\"2\""), std::string::npos);
  // No match is still a success: the six title cells remain, and the file name above comes from
  // the requested dates rather than from entries.
  EXPECT_EQ(SheetCells(file).size(), 6u);
}

TEST_F(DailyRecordExcelTest, FailedExportStillCarriesTheDownloadHeaders) {
  // Removing the table makes the query fail after the times have been accepted, which is a
  // different path from a refused request.
  Insert("DROP TABLE daily_record", {});
  auto res = Post(kExcel, ExcelBody("2022-05-01", "2022-05-31").dump());
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, R"({"code":500,"data":{"resultCode":"500","resultData":"青岚日志Excel导出失败"},"msg":"fail"})");
  // The body is JSON, yet the type is still the spreadsheet one, so a client has to look at the
  // status before treating the answer as a file.
  EXPECT_EQ(res.Header("Content-Type"), kXlsxType);
  EXPECT_EQ(res.Header("Access-Control-Expose-Headers"), "Content-Disposition");
  // The answer says only that it failed; the log says why (SQLite's own text).
  EXPECT_TRUE(f_.proc.WaitForLog("青岚日志Excel导出失败：", std::chrono::seconds(10))) << f_.proc.Log();
  EXPECT_NE(f_.proc.Log().find("daily_record"), std::string::npos) << f_.proc.Log();
}

}  // namespace
}  // namespace quellin_test

namespace quellin_test {
namespace {

constexpr const char* kExcelFile = "/api/v1/quellin/getDailyRecordExcelFile";

// The workbook as its own bytes: the same file as the byte strings of the
// envelope route, and every failure a JSON envelope without download headers.
TEST_F(DailyRecordExcelTest, FileRouteAnswersTheWorkbookBytesAndFailsInTheEnvelope) {
  Add({.uid = "a", .create_time = "2022-05-02 08:00:00+08:00", .worker_id = "w1", .content = "a b"});
  Add({.uid = "b", .create_time = "2022-05-03 09:15:30+08:00", .worker_id = "w2", .content = "出门"});
  // One body serves both routes, so the comparison below concerns the same range and search.
  const std::string body = ExcelBody("2022-05-01", "2022-06-01").dump();
  auto file = Post(kExcelFile, body);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.Header("Content-Type"), kXlsxType);
  EXPECT_EQ(file.Header("Content-Disposition"),
            "attachment;filename=\"%E9%9D%92%E5%B2%9A 2022-05-01-2022-06-01.xlsx\";"
            "filename*=utf-8''%E9%9D%92%E5%B2%9A%202022-05-01-2022-06-01.xlsx");
  EXPECT_EQ(file.Header("Access-Control-Expose-Headers"), "Content-Disposition");
  ASSERT_GE(file.body.size(), 4u);
  EXPECT_EQ(file.body.substr(0, 4), std::string("PK\x03\x04", 4));
  const std::string path = tmp_ / "file.xlsx";
  support::WriteFile(path, file.body);
  // Cells are compared, not raw bytes. The two workbooks use different file names, so neither
  // overwrites the other whichever argument is evaluated first.
  EXPECT_EQ(SheetCells(path), SheetCells(Workbook(Post(kExcel, body))));

  struct Case {
    std::string body;
    support::Headers headers;
    int status;
    std::string message;
  };
  // A short or empty time gives 400 with a message here, where the envelope route answers 500 with
  // no body. The last case reuses the valid body without identity headers, so the missing tenant
  // alone causes the failure.
  const std::vector<Case> cases = {
      {ExcelBody("2022-5-1", "2022-06-01").dump(), support::Identity(), 400, "请检查参数"},
      {ExcelBody("2022-05-01", "").dump(), support::Identity(), 400, "请检查参数"},
      {R"({"startTime":20220501})", support::Identity(), 400, "请检查参数"},
      {body, {}, 500, "租户号为空"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = support::HttpRequest(f_.port, "POST", kExcelFile, c.body, c.headers);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res.Json()["data"]["resultData"], c.message) << res.body;
    EXPECT_FALSE(res.HasHeader("Content-Disposition"));
  }
}

}  // namespace
}  // namespace quellin_test
