/*
 * Runs the daily record queries against a real store and checks what comes back. Scope builds an
 * object that carries the store handle, tenant and shop, and the calls made on it stay within that
 * pair. Entries go in through AddDailyRecord; where time matters, AddAt then overwrites the
 * creation time by SQL. The same filter is often handed to the list, the count and the export,
 * which must agree on the matching rows while only the list is paged. Other tests follow an entry
 * through hiding, upload and deletion, and drop the table to see failures come back.
 */
#include "models/daily_record.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/image.h"
#include "store_fixture.h"
#include "tavlib/common/utils/datetime.h"

namespace models {
namespace {

class DailyRecordTest : public testing::StoreTest {
 protected:
  // The record type serves as both row and query object. Only the handle, tenant and shop are set
  // here; the defaults are the scope that most tests use.
  DailyRecord Scope(const std::string& tenant = "7", const std::string& shop = "S1") {
    DailyRecord q;
    q.Db = store_.get();
    q.TenantID = tenant;
    q.ShopCode = shop;
    return q;
  }
  static DailyRecordDTO Entry(const std::string& worker, const std::string& content = "",
                              const std::string& origin = "", const std::string& trigger = "刷卡") {
    return DailyRecordDTO{worker, content, origin, trigger, "K-1"};
  }
  // Adds an entry and gives it a chosen creation time (stored text form).
  std::string AddAt(const DailyRecord& q, const DailyRecordDTO& dto, const std::string& created) {
    // AddDailyRecord takes no time, so the row is inserted first and its create_time replaced
    // afterwards. The text is stored as given, which lets a test choose the exact fraction and
    // offset.
    auto uid = q.AddDailyRecord(dto);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(uid.ok()) << uid.message();
    Exec("UPDATE daily_record SET create_time = ? WHERE uid = ?", {created, *uid});
    return *uid;
  }
  // A set drops order and repeats, so tests that care about order compare vectors, and the
  // separate count checks are what would notice a doubled row.
  static std::set<std::string> UIDs(const std::vector<DailyRecordVO>& rows) {
    std::set<std::string> out;
    for (const auto& r : rows) out.insert(r.UID);
    return out;
  }
};

TEST_F(DailyRecordTest, NewEntryReadsBackUnchangedEverywhere) {
  auto q = Scope();
  // The values hold non-ASCII text, a full-width comma, a slash, a plain comma and a key with
  // leading zeros. Any splitting, re-encoding or conversion to a number on the way would show
  // below.
  auto uid = q.AddDailyRecord({"1001", "更换滤芯，检查完毕", "前台电脑/门口,后门", "刷卡", "0012345678"});
  ASSERT_TRUE(uid.ok()) << uid.message();
  EXPECT_EQ(uid->size(), 36u);

  auto list = q.GetDailyRecordList({"", "", "", 1, 10});
  ASSERT_TRUE(list.ok()) << list.message();
  ASSERT_EQ(list->size(), 1u);
  const DailyRecordVO& vo = (*list)[0];
  EXPECT_EQ(vo.UID, *uid);
  EXPECT_EQ(vo.WorkerID, "1001");
  EXPECT_EQ(vo.Content, "更换滤芯，检查完毕");
  EXPECT_EQ(vo.ImageOrigin, "前台电脑/门口,后门");
  EXPECT_EQ(vo.TriggerCondition, "刷卡");
  EXPECT_EQ(vo.KeyID, "0012345678");
  ASSERT_TRUE(vo.CreateTime.has_value());
  // The creation time must carry the local offset, not merely name the same instant in UTC.
  EXPECT_EQ(vo.CreateTime->offset_seconds, tavlib::common::utils::Now().offset_seconds);

  // Page and size are both 0 here and the row still comes back, since the export does not page.
  auto excel = q.GetDailyRecordExcel({"", "", "", 0, 0});
  ASSERT_TRUE(excel.ok());
  ASSERT_EQ(excel->size(), 1u);
  auto unup = q.GetUnUploadRecord();
  ASSERT_TRUE(unup.Failure.ok());
  ASSERT_EQ(unup.Records.size(), 1u);
  // The export and the not-uploaded query return full records, so state, upload mark and scope can
  // be checked here, which the list's view record is not asked for.
  for (const DailyRecord& row : {(*excel)[0], unup.Records[0]}) {
    EXPECT_EQ(row.UID, *uid);
    EXPECT_EQ(row.TenantID, "7");
    EXPECT_EQ(row.ShopCode, "S1");
    EXPECT_EQ(row.Content, "更换滤芯，检查完毕");
    EXPECT_EQ(row.KeyID, "0012345678");
    EXPECT_EQ(row.State, 0);
    EXPECT_EQ(row.IsUpload, 0);
    EXPECT_EQ(row.CreateTime, vo.CreateTime);
    EXPECT_FALSE(row.CheckoutTime.has_value());
  }
}

// Times are compared as text, character by character. The stored "2022-05-23 10:00:00.5+08:00"
// begins with the whole bound "2022-05-23 10:00:00" and is longer, so it sorts after it and passes
// as a start. By the same rule "23:59:59.25+08:00" sorts after an end of "23:59:59" and drops out.
TEST_F(DailyRecordTest, TimeFilterComparesStoredText) {
  auto q = Scope();
  const auto morning = AddAt(q, Entry("w"), "2022-05-23 10:00:00.5+08:00");
  const auto last_second = AddAt(q, Entry("w"), "2022-05-23 23:59:59.25+08:00");
  const auto next_day = AddAt(q, Entry("w"), "2022-05-24 08:00:00+08:00");

  struct Case {
    std::string start, end;
    std::set<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", "", {morning, last_second, next_day}},
      {"", "2022-05-23 00:00:00", {morning, last_second, next_day}},  // no start: no time filter
      {"2022-05-23 00:00:00", "", {}},                                 // empty end matches nothing
      {"2022-05-23 00:00:00", "2022-05-23 23:59:59", {morning}},       // the later fraction is past the bound
      {"2022-05-23 10:00:00", "2022-05-24 23:59:59", {morning, last_second, next_day}},
  };
  for (const auto& c : cases) {
    // A page of 100 is larger than the data, so a missing row means the filter left it out and not
    // the paging.
    DailyRecordListDTO f{"", c.start, c.end, 1, 100};
    auto list = q.GetDailyRecordList(f);
    ASSERT_TRUE(list.ok()) << list.message();
    EXPECT_EQ(UIDs(*list), c.want) << c.start << " .. " << c.end;
    // The count and the export must apply the same filter as the list, or the total shown beside a
    // page would not match its rows.
    EXPECT_EQ(*q.GetCount(f), static_cast<int64_t>(c.want.size())) << c.start << " .. " << c.end;
    EXPECT_EQ(q.GetDailyRecordExcel(f)->size(), c.want.size()) << c.start << " .. " << c.end;
  }
}

TEST_F(DailyRecordTest, SearchMatchesWorkerExactlyAndContentOrOriginByLike) {
  auto q = Scope();
  const auto worker_ab = q.AddDailyRecord(Entry("ab", "x", "pc/cam")).value();
  // This row is in no expected set. It would turn up under "ab" if the worker were matched by
  // prefix or by LIKE, since neither its content nor its origin contains "ab".
  const auto worker_abc = q.AddDailyRecord(Entry("abc", "xyz", "pc/cam")).value();
  const auto content_AB = q.AddDailyRecord(Entry("z", "xxABxx", "pc/cam")).value();
  const auto origin_ab = q.AddDailyRecord(Entry("z", "", "pc/ab-cam")).value();
  // The same worker "abc" again, but now the content holds "ab", so the row is found through its
  // content alone.
  const auto abc_with_ab = q.AddDailyRecord(Entry("abc", "has ab", "pc/cam")).value();
  // The origin "a1b" is what the pattern "a_b" finds; plain "ab" does not match it, because the
  // digit stands between the letters.
  const auto chinese = q.AddDailyRecord(Entry("y", "更换滤芯", "a1b")).value();

  struct Case {
    std::string search;
    std::set<std::string> want;
  };
  const std::vector<Case> cases = {
      {"ab", {worker_ab, content_AB, origin_ab, abc_with_ab}},
      {"AB", {content_AB, origin_ab, abc_with_ab}},  // worker_id compares exactly, LIKE ignores ASCII case
      {"滤芯", {chinese}},
      {"a_b", {chinese}},  // underscore is a one-character wildcard
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    DailyRecordListDTO f{c.search, "", "", 1, 100};
    EXPECT_EQ(UIDs(*q.GetDailyRecordList(f)), c.want) << c.search;
    EXPECT_EQ(*q.GetCount(f), static_cast<int64_t>(c.want.size())) << c.search;
  }
  (void)worker_abc;
}

TEST_F(DailyRecordTest, CameraFilterMatchesOneWholeNameOfTheCameraList) {
  auto q = Scope();
  const auto one = q.AddDailyRecord(Entry("w", "", "前台/cam1")).value();
  // An origin is a computer name, a slash, then camera names separated by commas. Here cam1 comes
  // last and after cam10, so a match has to respect both the comma and the end of the text.
  const auto two = q.AddDailyRecord(Entry("w", "", "前台/cam10,cam1")).value();
  const auto ten = q.AddDailyRecord(Entry("w", "", "前台/cam10")).value();
  const auto chinese = q.AddDailyRecord(Entry("w", "", "后门/收银台摄像头,门口")).value();
  const auto no_slash = q.AddDailyRecord(Entry("w", "", "cam1")).value();
  struct Case {
    std::string camera;
    std::set<std::string> want;
  };
  const std::vector<Case> cases = {
      {"cam1", {one, two, no_slash}},  // an origin without "/" is all camera names
      {"cam10", {two, ten}},
      {"cam", {}},  // a part of a name is not the name
      {"门口", {chinese}},
      {"前台", {}},  // the computer is not a camera
      {"", {one, two, ten, chinese, no_slash}},
  };
  for (const auto& c : cases) {
    DailyRecordListDTO f{"", "", "", 1, 100};
    // The camera name is set by itself because the five positional values cover only search text,
    // start, end, page and size. Left empty, it filters nothing.
    f.CameraName = c.camera;
    EXPECT_EQ(UIDs(*q.GetDailyRecordList(f)), c.want) << c.camera;
    EXPECT_EQ(*q.GetCount(f), static_cast<int64_t>(c.want.size())) << c.camera;
  }
}

// The day is the date as written in the stored text, not the UTC date. "2024-03-03 00:00:00+08:00"
// is still 2 March in UTC but must count for 3 March.
TEST_F(DailyRecordTest, DayCountsFollowTheFilterNewestDayFirst) {
  auto q = Scope();
  AddAt(q, Entry("a", "", "pc/cam1"), "2024-03-01 08:00:00+08:00");
  AddAt(q, Entry("a", "", "pc/cam2"), "2024-03-01 23:59:59.5+08:00");
  AddAt(q, Entry("b", "", "pc/cam1"), "2024-03-03 00:00:00+08:00");
  AddAt(Scope("7", "S2"), Entry("a", "", "pc/cam1"), "2024-03-02 08:00:00+08:00");  // another shop
  auto all = q.GetDayCounts(DailyRecordListDTO{"", "", "", 0, 0});
  ASSERT_TRUE(all.ok()) << all.message();
  // Two days, not three: 2 March has an entry only in the other shop, and a day without own
  // entries gets no row, not even one with count 0.
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].Day, "2024-03-03");
  EXPECT_EQ((*all)[0].Count, 1);
  EXPECT_EQ((*all)[1].Day, "2024-03-01");
  EXPECT_EQ((*all)[1].Count, 2);
  DailyRecordListDTO cam1{"", "", "", 0, 0};
  cam1.CameraName = "cam1";
  // cam1 has one entry on each of the two days, so both days remain, while the cam2 entry of 1
  // March no longer counts.
  EXPECT_EQ(q.GetDayCounts(cam1)->size(), 2u);
  EXPECT_EQ(q.GetDayCounts(DailyRecordListDTO{"b", "", "", 0, 0})->size(), 1u);
  EXPECT_TRUE(q.GetDayCounts(DailyRecordListDTO{"", "2024-03-02", "2024-03-02 23:59:59", 0, 0})->empty());

  auto origins = q.GetImageOrigins();
  ASSERT_TRUE(origins.ok());
  // Comparing as sets leaves the order of the origins open. The other shop's entry cannot show
  // here, as its origin equals an own one.
  EXPECT_EQ(std::set<std::string>(origins->begin(), origins->end()), (std::set<std::string>{"pc/cam1", "pc/cam2"}));
}

// With 25 entries and pages of 10, page 3 holds the entries at positions 20 to 24, so only five.
// Page 4 lies past the end and is an empty success, not a failure.
TEST_F(DailyRecordTest, PagesAreNewestFirst) {
  auto q = Scope();
  std::vector<std::string> oldest_first;
  for (int i = 0; i < 25; ++i) {
    char when[64];
    // The minute is padded to two digits because the order follows the stored text: an unpadded
    // "10:9:00" would sort after "10:10:00".
    std::snprintf(when, sizeof when, "2022-05-23 10:%02d:00+08:00", i);
    oldest_first.push_back(AddAt(q, Entry("w"), when));
  }
  std::vector<std::string> newest_first(oldest_first.rbegin(), oldest_first.rend());

  struct Case {
    int page;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {1, {newest_first.begin(), newest_first.begin() + 10}},
      {3, {newest_first.begin() + 20, newest_first.end()}},
      {4, {}},
  };
  for (const auto& c : cases) {
    DailyRecordListDTO f{"", "", "", c.page, 10};
    auto list = q.GetDailyRecordList(f);
    ASSERT_TRUE(list.ok());
    std::vector<std::string> got;
    for (const auto& r : *list) got.push_back(r.UID);
    EXPECT_EQ(got, c.want) << "page " << c.page;
    // The count ignores page and size, so it stays 25 even on the empty page 4.
    EXPECT_EQ(*q.GetCount(f), 25) << "page " << c.page;
  }
  // Page 1 of size 10 is passed on purpose: the export keeps the filter and the newest-first order
  // but returns all 25 rows.
  auto excel = q.GetDailyRecordExcel({"", "", "", 1, 10});
  ASSERT_EQ(excel->size(), 25u);
  EXPECT_EQ(excel->front().UID, newest_first.front());
}

// Hiding sets state to 1 and keeps the row. The list, the count, the export and the join leave it
// out, but the upload query must still return it, or a hidden entry would never be reported as not
// uploaded.
TEST_F(DailyRecordTest, HiddenEntryIsOnlyReturnedAsNotUploaded) {
  auto q = Scope();
  const auto hidden = AddAt(q, Entry("w"), "2022-05-23 10:00:00+08:00");
  const auto shown = AddAt(q, Entry("w"), "2022-05-23 11:00:00+08:00");
  ASSERT_TRUE(q.UpdateDailyRecordState({hidden}).ok());

  const DailyRecordListDTO all{"", "", "", 1, 10};
  EXPECT_EQ(UIDs(*q.GetDailyRecordList(all)), std::set<std::string>{shown});
  EXPECT_EQ(*q.GetCount(all), 1);
  EXPECT_EQ(q.GetDailyRecordExcel(all)->size(), 1u);
  auto joined = q.GetAllDailyRecord();
  ASSERT_TRUE(joined.ok());
  ASSERT_EQ(joined->size(), 1u);
  EXPECT_EQ((*joined)[0].UID, shown);

  auto unup = q.GetUnUploadRecord();
  ASSERT_TRUE(unup.Failure.ok());
  ASSERT_EQ(unup.Records.size(), 2u);
  for (const auto& r : unup.Records) EXPECT_EQ(r.State, r.UID == hidden ? 1 : 0);
}

TEST_F(DailyRecordTest, WritingTheEntryBackMarksItUploaded) {
  auto q = Scope();
  ASSERT_TRUE(q.AddDailyRecord(Entry("w", "c")).ok());
  auto unup = q.GetUnUploadRecord();
  ASSERT_EQ(unup.Records.size(), 1u);
  // The update takes a whole record, so the test changes one field of a row it has just read. A
  // record built from scratch would write its empty fields back as well.
  DailyRecord row = unup.Records[0];
  row.IsUpload = 1;
  ASSERT_TRUE(q.UpdateDailyRecord(row).ok());
  EXPECT_TRUE(q.GetUnUploadRecord().Records.empty());
  auto excel = q.GetDailyRecordExcel({"", "", "", 1, 1});
  ASSERT_EQ(excel->size(), 1u);
  EXPECT_EQ((*excel)[0].Content, "c");
  // The creation time went through a read and a write as a parsed time, so equality here shows
  // that nothing of it was lost on the way.
  EXPECT_EQ((*excel)[0].CreateTime, row.CreateTime);
  EXPECT_EQ((*excel)[0].IsUpload, 1);
}

// One foreign row differs from the own scope only by shop and the other only by tenant. A
// statement that forgot either condition would therefore reach one of them.
TEST_F(DailyRecordTest, OtherShopsAreNeverSeenOrChanged) {
  auto own = Scope("7", "S1");
  auto foreign_shop = Scope("7", "S2");
  auto foreign_tenant = Scope("8", "S1");
  const auto a = foreign_shop.AddDailyRecord(Entry("w", "c", "o", "T")).value();
  const auto b = foreign_tenant.AddDailyRecord(Entry("w", "c", "o", "T")).value();

  const DailyRecordListDTO all{"", "", "", 1, 10};
  EXPECT_TRUE(own.GetDailyRecordList(all)->empty());
  EXPECT_EQ(*own.GetCount(all), 0);
  EXPECT_TRUE(own.GetDailyRecordExcel(all)->empty());
  EXPECT_TRUE(own.GetUnUploadRecord().Records.empty());
  EXPECT_TRUE(own.GetAllDailyRecord()->empty());

  // Changing or deleting rows outside the scope is no error: the statements match nothing and
  // still report success. Callers cannot tell from the status whether a row was touched.
  ASSERT_TRUE(own.UpdateDailyRecordState({a, b}).ok());
  DailyRecord rewrite = foreign_shop.GetUnUploadRecord().Records.at(0);
  rewrite.IsUpload = 1;
  // The record carries shop S2 while the call is made on an object scoped to S1. The scope of the
  // calling object must decide, not the values in the record.
  ASSERT_TRUE(own.UpdateDailyRecord(rewrite).ok());
  ASSERT_TRUE(own.DeleteDailyRecord(a).ok());
  ASSERT_TRUE(own.DeleteDailyRecords("T").ok());
  // A single count proves three things: neither row was deleted, hidden or marked as uploaded.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM daily_record WHERE state = 0 AND is_upload = 0"), 2);

  // The same deletes now run in the right scope and remove the rows, which shows that the earlier
  // calls failed to match because of the scope and not because of their arguments.
  ASSERT_TRUE(foreign_shop.DeleteDailyRecord(a).ok());
  ASSERT_TRUE(foreign_tenant.DeleteDailyRecords("T").ok());
  EXPECT_EQ(Count("SELECT count(*) AS n FROM daily_record"), 0);
}

// The older entry has no image and still gives one row, with an empty file key and capacity 0. The
// newer one has two images and gives two, which makes three rows. The order is oldest first, the
// reverse of the list.
TEST_F(DailyRecordTest, JoinGivesOneRowPerImageOldestFirst) {
  auto q = Scope();
  const auto older = AddAt(q, Entry("w"), "2022-05-23 10:00:00+08:00");
  const auto newer = AddAt(q, Entry("w"), "2022-05-23 11:00:00+08:00");
  Image img;
  img.UID = "i1";
  img.FileKey = "f1";
  img.Capacity = 1.5;
  img.TenantID = "7";
  img.ShopCode = "S1";
  // This link alone ties an image to its entry; the copy img2 inherits it together with the scope.
  img.DailyRecordUID = newer;
  Image img2 = img;
  img2.UID = "i2";
  img2.FileKey = "f2";
  ASSERT_TRUE(testing::On<Image>(store_.get()).SaveImagesInfo({img, img2}).ok());

  auto rows = q.GetAllDailyRecord();
  ASSERT_TRUE(rows.ok()) << rows.message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].UID, older);
  EXPECT_EQ((*rows)[0].FileKey, "");
  EXPECT_EQ((*rows)[0].Capacity, 0);
  // The two image rows share one entry and so one creation time. Their order is left open by
  // collecting the keys in a set.
  std::set<std::string> keys = {(*rows)[1].FileKey, (*rows)[2].FileKey};
  EXPECT_EQ(keys, (std::set<std::string>{"f1", "f2"}));
  EXPECT_EQ((*rows)[1].UID, newer);
  EXPECT_EQ((*rows)[1].Capacity, 1.5);
}

TEST_F(DailyRecordTest, StoreFailuresAreReturned) {
  // Without the table each statement fails in the store itself, so the store's own error text has
  // to reach the caller.
  Exec("DROP TABLE daily_record");
  auto q = Scope();
  auto added = q.AddDailyRecord(Entry("w"));
  ASSERT_FALSE(added.ok());
  EXPECT_NE(added.message().find("no such table"), std::string::npos) << added.message();
  EXPECT_FALSE(q.GetDailyRecordList({"", "", "", 1, 10}).ok());
  EXPECT_FALSE(q.GetCount({"", "", "", 1, 10}).ok());
  auto unup = q.GetUnUploadRecord();
  // This query returns its status beside the records instead of a single result, so both parts are
  // checked: a failure must not come with rows.
  EXPECT_FALSE(unup.Failure.ok());
  EXPECT_TRUE(unup.Records.empty());
}

}  // namespace
}  // namespace models
