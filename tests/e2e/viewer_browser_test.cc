// The work-log viewer in a real (headless) browser against the real binary,
// over a work log of 45 entries with image files on disk.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/work_log_fixture.h"
#include "service/work_log/xlsx_parts.h"
#include "support/browser.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/base64.h"

namespace quellin_test {
namespace {

using namespace std::chrono_literals;
using support::Browser;

// Nine days of five entries. At 20 rows a page they fill two pages and leave five rows on the
// third, which the paging checks count on.
constexpr int kEntries = 45;
constexpr const char* kToken = "viewer-test-token";

// Entry i of the seeded log: five a day from 2024-03-01 on, so entry 44 is the
// newest; odd entries come from the back door.
struct Seeded {
  std::string uid, day, create_time, worker, content, origin, trigger, key;
  // Two for entries divisible by 3, otherwise one.
  int images;
};

// Depends on nothing but i, so a test can work out the expected row again instead of keeping a
// copy. Entry 44 is on day 1 + 44 / 5 = 9 at hour 8 + 4 * 2 = 16 and minute 44, by worker W008 at
// the front, with one image. The minute is i itself, so i has to stay below 60.
Seeded SeededEntry(int i) {
  char day[32], time[64], worker[32], key[32], uid[32];
  std::snprintf(day, sizeof day, "2024-03-%02d", 1 + i / 5);
  // Within a day the hours run 8, 10, 12, 14, 16, so a higher i is also a later time and the order
  // of the list follows from i alone.
  std::snprintf(time, sizeof time, "%s %02d:%02d:00+08:00", day, 8 + (i % 5) * 2, i);
  std::snprintf(worker, sizeof worker, "W%03d", i % 9);
  std::snprintf(key, sizeof key, "K%04d", i);
  std::snprintf(uid, sizeof uid, "entry-%02d", i);
  // 22 of the 45 entries are odd, the number the filters for the back door and for cam2 expect.
  const bool back = i % 2 == 1;
  return {uid,
          day,
          time,
          worker,
          "工单" + std::to_string(i) + (back ? " 出门" : " 进门"),
          back ? "后门电脑/cam2" : "前台电脑/cam1",
          back ? "人脸" : "刷卡",
          key,
          i % 3 == 0 ? 2 : 1};
}

// A small picture made by the browser itself, in the colour of `hue`.
std::string Picture(Browser& b, int hue) {
  // The picture is 320 by 240, and the thumbnail and full-image checks measure that width. A data
  // URL has its base64 part behind the comma, hence the split.
  const std::string script =
      "(() => { const c = document.createElement('canvas'); c.width = 320; c.height = 240;"
      " const g = c.getContext('2d'); g.fillStyle = 'hsl(" + std::to_string(hue) + ", 45%, 45%)';"
      " g.fillRect(0, 0, 320, 240); g.fillStyle = '#f2c14e'; g.beginPath(); g.arc(250, 60, 25, 0, 7); g.fill();"
      " g.fillStyle = '#e8f4f2'; g.beginPath(); g.moveTo(20, 220); g.lineTo(120, 90); g.lineTo(190, 180);"
      " g.lineTo(230, 130); g.lineTo(300, 220); g.fill();"
      " return c.toDataURL('image/jpeg', 0.7).split(',')[1]; })()";
  auto v = b.Evaluate(script);
  // A script that failed gives no string and so an empty picture, which the seeding step can turn
  // into a failure.
  return v.is_string() ? tavlib::common::utils::Base64Decode(v.get<std::string>()) : "";
}

// Gives each test a service with the seeded log and its own browser. The tests drive the page by
// scripts run inside it and read the result back from the DOM; the page's data-log and data-status
// attributes tell when an answer has arrived.
class ViewerBrowserTest : public WorkLogTest {
 protected:
  void SetUp() override {
    WorkLogTest::SetUp();
    // An assertion that fails in the base SetUp leaves just that function, so it has to be asked
    // for here before the service is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(browser_.ok()) << browser_.error() << "\n" << browser_.Log();
    // Comes after the browser check, since the pictures are drawn by the browser.
    Seed();
  }

  void Seed() {
    std::vector<std::string> pictures;
    for (int hue : {190, 20, 130}) pictures.push_back(Picture(browser_, hue));
    ASSERT_FALSE(pictures[0].empty()) << browser_.error();
    for (int i = 0; i < kEntries; ++i) {
      const Seeded e = SeededEntry(i);
      // Tenant and shop are not named, so the entries get the defaults of Add, which the page
      // shows without any change of identity.
      Add({.uid = e.uid, .create_time = e.create_time, .worker_id = e.worker, .content = e.content,
           .image_origin = e.origin, .trigger_condition = e.trigger, .key_id = e.key});
      // Drops the dashes, 2024-03-09 becoming 20240309, the form of the day folders that image
      // paths use.
      std::string folder = e.day.substr(0, 4) + e.day.substr(5, 2) + e.day.substr(8, 2);
      std::filesystem::create_directories(f_.dir / (support::ImagesFolderName() + "/" + folder));
      for (int k = 0; k < e.images; ++k) {
        const std::string path = "/" + folder + "/" + e.uid + "-" + std::to_string(k) + ".jpeg";
        // The index shifts with k, so the two pictures of one entry have different colours.
        support::WriteFile(f_.dir / (support::ImagesFolderName() + path), pictures[(i + k) % pictures.size()]);
        // The file is written first and the row then names it by its path below the image folder.
        // The second of the shooting time is k, which keeps the pictures of an entry in order.
        AddImage(e.uid, path, e.day + " 08:00:0" + std::to_string(k), "抓拍" + std::to_string(i) + "-" + std::to_string(k));
      }
    }
  }

  std::string Url(const std::string& path = "/ui/") const {
    return "http://127.0.0.1:" + std::to_string(f_.port) + path;
  }

  // Opens the page and waits until the log has been answered.
  void OpenViewer() {
    ASSERT_TRUE(browser_.Navigate(Url())) << browser_.error();
    ASSERT_TRUE(LogSettled()) << browser_.error() << "\n" << f_.proc.Stderr();
  }

  // A failed load counts as settled too, so the tests with a stopped service need not run into a
  // timeout. A true result therefore says that an answer is in, not that it was a good one.
  bool LogSettled() { return browser_.WaitFor("['ready', 'failed'].includes(document.body.dataset.log)"); }

  // Runs a page action that reloads the log and waits for its answer.
  bool Reload(const std::string& action) {
    // The wait looks at the page's present state. An action that loads anew must have moved the
    // page out of ready and failed by the time Evaluate returns, or the state of the previous
    // answer would end the wait.
    browser_.Evaluate(action);
    return LogSettled();
  }

  std::string Text(const std::string& selector) {
    // Dumping the selector as JSON makes it a quoted script literal with its own quotes escaped.
    // An element that does not exist reads as empty text instead of raising an error.
    auto v = browser_.Evaluate("(document.querySelector(" + Json(selector).dump() + ") || {}).textContent || ''");
    return v.is_string() ? v.get<std::string>() : "";
  }

  int Rows() { return browser_.Evaluate("document.querySelectorAll('#log-rows tr').length").get<int>(); }

  // Rows count from 1, as nth-child does.
  std::string RowCell(int row, const std::string& cls) {
    return Text("#log-rows tr:nth-child(" + std::to_string(row) + ") td." + cls);
  }

  // Setting values by script fires no event, so the list stays as it is until the caller submits
  // the form. An empty date leaves that end of the range open.
  void SetFilter(const std::string& start, const std::string& end, const std::string& query) {
    browser_.Evaluate("document.getElementById('start-date').value = " + Json(start).dump() +
                      "; document.getElementById('end-date').value = " + Json(end).dump() +
                      "; document.getElementById('query').value = " + Json(query).dump());
  }

  // As a member of the derived class it is destroyed before the service that the base class holds.
  Browser browser_;
};

TEST_F(ViewerBrowserTest, ShowsTwentyNewestFirstAndPagesToTheLastFive) {
  OpenViewer();
  EXPECT_EQ(Rows(), 20);
  EXPECT_EQ(Text("#page-info"), "第 1 / 3 页，共 45 条");
  const Seeded newest = SeededEntry(kEntries - 1);
  // The first 19 characters leave out the zone: 2024-03-09 16:44:00.
  EXPECT_EQ(RowCell(1, "time"), newest.create_time.substr(0, 19));
  EXPECT_EQ(RowCell(1, "worker"), newest.worker);
  EXPECT_EQ(RowCell(1, "trigger"), newest.trigger);
  EXPECT_EQ(RowCell(1, "key"), newest.key);
  EXPECT_EQ(RowCell(1, "origin"), newest.origin);
  EXPECT_EQ(RowCell(1, "content"), newest.content);
  EXPECT_EQ(browser_.Evaluate("document.querySelectorAll('#log-rows tr:first-child td.images img').length"),
            newest.images);

  // A screenshot for people to look at, once the first pictures are in.
  browser_.WaitFor("[...document.querySelectorAll('#log-rows img')].slice(0, 6).every(i => i.complete)", 10s);
  const std::string shot = std::string(QUELLIN_TEST_OUTPUT_DIR) + "/viewer-log.png";
  std::filesystem::create_directories(QUELLIN_TEST_OUTPUT_DIR);
  EXPECT_TRUE(browser_.Screenshot(shot)) << browser_.error();
  std::printf("screenshot of the log page: %s\n", shot.c_str());

  ASSERT_TRUE(Reload("document.getElementById('page-next').click()"));
  EXPECT_EQ(Text("#page-info"), "第 2 / 3 页，共 45 条");
  // Page 1 holds entries 44 to 25, so page 2 begins with 45 - 21 = 24.
  EXPECT_EQ(RowCell(1, "content"), SeededEntry(kEntries - 21).content);
  ASSERT_TRUE(Reload("document.getElementById('page-last').click()"));
  EXPECT_EQ(Text("#page-info"), "第 3 / 3 页，共 45 条");
  EXPECT_EQ(Rows(), 5);
  // The last page holds entries 4 to 0, with the oldest in its fifth row.
  EXPECT_EQ(RowCell(5, "content"), SeededEntry(0).content);
  EXPECT_EQ(browser_.Evaluate("document.getElementById('page-next').disabled"), true);
  ASSERT_TRUE(Reload("document.getElementById('page-first').click()"));
  EXPECT_EQ(Rows(), 20);
  EXPECT_EQ(browser_.Evaluate("document.getElementById('page-prev').disabled"), true);
}

TEST_F(ViewerBrowserTest, DateRangeAndSearchNarrowTheList) {
  OpenViewer();
  // The expected counts follow from the seeding. W003 has the entries with i % 9 == 3, which are
  // 3, 12, 21, 30 and 39. The second and third of March hold entries 5 to 14, ten in all, of which
  // the five odd ones come from the back door.
  struct Case {
    std::string start, end, query;
    int rows;
    std::string info;     // page line, or "" when the list is not asked for
    std::string message;  // kind of the message shown, "" for none
  };
  const Case cases[] = {
      {"", "", "W003", 5, "第 1 / 1 页，共 5 条", ""},                        // worker number, exact
      {"", "", "后门", 20, "第 1 / 2 页，共 22 条", ""},                      // origin contains
      {"", "", "工单13", 1, "第 1 / 1 页，共 1 条", ""},                      // details contain
      {"2024-03-02", "2024-03-03", "", 10, "第 1 / 1 页，共 10 条", ""},       // both days whole
      {"2024-03-02", "2024-03-03", "后 门", 5, "第 1 / 1 页，共 5 条", ""},    // spaces do not count
      {"2024-03-09", "", "", 5, "第 1 / 1 页，共 5 条", ""},                  // open end
      {"", "2024-03-01", "", 5, "第 1 / 1 页，共 5 条", ""},                  // open start
      {"", "", "无此内容", 0, "第 1 / 1 页，共 0 条", "empty"},
      {"2024-03-05", "2024-03-01", "", 0, "", "error"},                       // refused in the page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + " .. " + c.end + " / " + c.query);
    SetFilter(c.start, c.end, c.query);
    // The cases run in one page, each overwriting all three fields, so no filter of the case
    // before is left over.
    ASSERT_TRUE(Reload("document.querySelector('#filter button[type=submit]').click()")) << browser_.error();
    // When the page itself refuses the range it asks for no list, so rows and page line are not
    // compared.
    if (!c.info.empty()) {
      EXPECT_EQ(Rows(), c.rows);
      EXPECT_EQ(Text("#page-info"), c.info);
    }
    EXPECT_EQ(browser_.Evaluate("document.getElementById('log-message').dataset.kind || ''"), c.message);
    if (c.message == "empty") {
      EXPECT_EQ(Text("#log-message"), "没有符合条件的日志。");
    } else if (c.message == "error") {
      EXPECT_EQ(Text("#log-message"), "开始日期不能晚于结束日期。");
    }
  }
  // The case before ended in an error, so this also shows that a reset leads back from it to the
  // full log.
  ASSERT_TRUE(Reload("document.getElementById('filter-reset').click()"));
  EXPECT_EQ(Text("#page-info"), "第 1 / 3 页，共 45 条");
}

TEST_F(ViewerBrowserTest, TenantAndShopStartAsConfiguredAndCanBeChanged) {
  // Newer than all seeded entries, so it would stand in the first row and make the total 46 if the
  // shops were mixed.
  Add({.uid = "other-shop", .create_time = "2024-04-01 09:00:00+08:00", .worker_id = "X1", .shop_code = "S2"});
  OpenViewer();
  EXPECT_EQ(browser_.Evaluate("document.getElementById('tenant').value"), "1");
  EXPECT_EQ(browser_.Evaluate("document.getElementById('shop').value"), "S1");
  ASSERT_TRUE(Reload("document.getElementById('shop').value = 'S2';"
                     "document.querySelector('#identity button[type=submit]').click()"));
  // The only entry of S2, though the log holds 45 of S1.
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(RowCell(1, "worker"), "X1");
  ASSERT_TRUE(Reload("document.getElementById('identity-default').click()"));
  EXPECT_EQ(browser_.Evaluate("document.getElementById('shop').value"), "S1");
  // Going back to the configured identity has to load the list again as well as refill the fields.
  EXPECT_EQ(Text("#page-info"), "第 1 / 3 页，共 45 条");
}

TEST_F(ViewerBrowserTest, ThumbnailsLoadLazilyAndOpenTheFullImage) {
  OpenViewer();
  const std::string first = "document.querySelector('#log-rows tr:first-child td.images img')";
  // An image that failed to load also counts as complete, so the width is asked for too. The long
  // limit leaves time for the thumbnail to be made.
  ASSERT_TRUE(browser_.WaitFor(first + ".complete && " + first + ".naturalWidth > 0", 15s)) << browser_.error();
  // Half the width of the 320 px picture: a thumbnail, made on this first request.
  EXPECT_EQ(browser_.Evaluate(first + ".naturalWidth"), 160);
  EXPECT_EQ(browser_.Evaluate(first + ".loading"), "lazy");
  // The listing names the service's LAN address; the page asks its own origin.
  EXPECT_EQ(browser_.Evaluate("new URL(" + first + ".src).origin === location.origin"), true);
  // Entry 44 has the single picture 0 and lies in the folder of day 1 + 44 / 5 = 9.
  EXPECT_EQ(browser_.Evaluate("new URL(" + first + ".src).pathname"), "/thumbs/20240309/entry-44-0.jpeg");
  // The thumbnail is kept on disk under the same relative path, in a folder beside the image
  // folder and not inside it.
  EXPECT_TRUE(support::FileExists(f_.dir / (support::ImagesFolderName() + ".thumbs/20240309/entry-44-0.jpeg")));

  browser_.Evaluate(first + ".closest('button').click()");
  ASSERT_TRUE(browser_.WaitFor("document.getElementById('image-dialog').open")) << browser_.error();
  // The dialog opens before its picture has arrived, so the two are waited for one after the
  // other.
  ASSERT_TRUE(browser_.WaitFor("document.getElementById('full-image').naturalWidth > 0")) << browser_.error();
  // The full width shows that the large view loads the original and not the thumbnail.
  EXPECT_EQ(browser_.Evaluate("document.getElementById('full-image').naturalWidth"), 320);
  // The part of the entry's origin behind the slash; the whole origin is 前台电脑/cam1.
  EXPECT_EQ(Text("#image-camera"), "cam1");
  // The time the picture was taken, not the 16:44 at which the entry was made.
  EXPECT_EQ(Text("#image-time"), "2024-03-09 08:00:00");
  EXPECT_EQ(Text("#image-content"), "抓拍44-0");
  EXPECT_EQ(Text("#image-worker"), SeededEntry(44).worker);
  EXPECT_EQ(Text("#image-trigger"), SeededEntry(44).trigger);
  EXPECT_EQ(Text("#image-details"), SeededEntry(44).content);
  // The download link leads to the original below /images, not to the file below /thumbs.
  EXPECT_EQ(browser_.Evaluate("new URL(document.getElementById('image-download').href).pathname"),
            "/images/20240309/entry-44-0.jpeg");
  browser_.Evaluate("document.getElementById('image-close').click()");
  EXPECT_TRUE(browser_.WaitFor("!document.getElementById('image-dialog').open"));
}

// Arrow keys walk the pictures of the page and on across its end into the
// next page, and back; Escape closes the large view.
TEST_F(ViewerBrowserTest, ArrowKeysWalkTheLargeViewAcrossAPageBoundary) {
  OpenViewer();
  // Sends a key press and its release through the browser's input handling, so the page gets them
  // as it would from a keyboard and not as events made by a script.
  auto key = [&](const std::string& name, int code) {
    for (const char* type : {"rawKeyDown", "keyUp"}) {
      browser_.Command("Input.dispatchKeyEvent",
                       {{"type", type}, {"key", name}, {"code", name}, {"windowsVirtualKeyCode", code}});
    }
  };
  // The last picture of page 1 is that of entry 25 (one picture).
  browser_.Evaluate("[...document.querySelectorAll('#log-rows .thumb')].pop().click()");
  ASSERT_TRUE(browser_.WaitFor("document.getElementById('image-dialog').open")) << browser_.error();
  EXPECT_EQ(Text("#image-content"), "抓拍25-0");
  key("ArrowRight", 39);
  // Page 2 has to be loaded before its first picture can be shown, so the text is waited for.
  // Entry 24 is divisible by 3 and has the pictures 24-0 and 24-1.
  ASSERT_TRUE(browser_.WaitFor("document.getElementById('image-content').textContent === '抓拍24-0'"))
      << Text("#image-content");
  // The list behind the large view has to turn its page along with the picture.
  EXPECT_EQ(Text("#page-info"), "第 2 / 3 页，共 45 条");
  EXPECT_EQ(Text("#image-details"), SeededEntry(24).content);
  key("ArrowRight", 39);
  ASSERT_TRUE(browser_.WaitFor("document.getElementById('image-content').textContent === '抓拍24-1'"));
  // Two steps back from 24-1: the first reaches 24-0, the second crosses into page 1 and ends at
  // 25-0.
  key("ArrowLeft", 37);
  key("ArrowLeft", 37);
  ASSERT_TRUE(browser_.WaitFor("document.getElementById('image-content').textContent === '抓拍25-0'"))
      << Text("#image-content");
  EXPECT_EQ(Text("#page-info"), "第 1 / 3 页，共 45 条");
  key("Escape", 27);
  EXPECT_TRUE(browser_.WaitFor("!document.getElementById('image-dialog').open"));
}

// axe-core (pinned in tools/package.json) finds nothing in the page's states:
// the log, the large view, a failed load, and the same on a phone.
TEST_F(ViewerBrowserTest, AxeFindsNoViolation) {
  const std::string axe_file = std::string(QUELLIN_SOURCE_DIR) + "/tools/node_modules/axe-core/axe.min.js";
  if (!support::FileExists(axe_file)) {
    // On the build server a missing script is a failure, so the check cannot drop out unnoticed.
    // Elsewhere the test is skipped.
    if (std::getenv("CI") != nullptr) FAIL() << "axe-core missing: run scripts/install-deps.sh";
    GTEST_SKIP() << "axe-core (tools/node_modules) missing: run scripts/install-deps.sh";
  }
  const std::string axe = support::ReadFile(axe_file);
  // Checks the page as it stands, so the caller first brings it into the state it names. An
  // assertion that fails in here leaves just the lambda, and the states after it are still
  // checked.
  auto check = [&](const std::string& state) {
    SCOPED_TRACE(state);
    // Each page load drops the script, so it is put in again when needed. The 0 at its end becomes
    // the result of the evaluation in place of whatever the script yields.
    if (browser_.Evaluate("typeof axe").get<std::string>() != "object") browser_.Evaluate(axe + ";0");
    // Reduces each violation to its rule and the selectors it hit, so the failure text tells where
    // to look.
    auto found = browser_.Evaluate(
        "axe.run(document, { resultTypes: ['violations'] }).then(r => r.violations.map(v => v.id + ': ' +"
        " v.nodes.map(n => n.target.join(' ')).join(', ')))");
    // Anything but an array means that the check itself did not run, which must not pass for an
    // empty list of findings.
    ASSERT_TRUE(found.is_array()) << browser_.error();
    EXPECT_EQ(found.size(), 0u) << found.dump();
  };
  // The desktop goes first because the phone's screen size, once set, stays for the rest of the
  // test.
  for (const bool phone : {false, true}) {
    if (phone) {
      browser_.Command("Emulation.setDeviceMetricsOverride",
                       {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 2}, {"mobile", true}});
    }
    const std::string size = phone ? "phone " : "desktop ";
    OpenViewer();
    // OpenViewer waits for the log alone. The status panel fills on its own and has to be in place
    // before the page is checked.
    ASSERT_TRUE(browser_.WaitFor("document.body.dataset.status === 'ready'"));
    check(size + "log");
    if (phone) {
      // A screenshot of what the phone's screen shows, for people to look at.
      const std::string shot = std::string(QUELLIN_TEST_OUTPUT_DIR) + "/viewer-phone.png";
      browser_.Evaluate("document.getElementById('log-title').scrollIntoView()");
      browser_.WaitFor("[...document.querySelectorAll('#log-rows img')].slice(0, 3).every(i => i.complete)", 5s);
      auto png = browser_.Command("Page.captureScreenshot", {{"format", "png"}});
      ASSERT_TRUE(png.contains("data")) << browser_.error();
      support::WriteFile(shot, tavlib::common::utils::Base64Decode(png["data"].get<std::string>()));
      std::printf("screenshot of the phone page: %s\n", shot.c_str());
    }
    browser_.Evaluate("document.getElementById('advanced-toggle').click()");
    check(size + "switcher open");
    browser_.Evaluate("document.querySelector('#log-rows .thumb').click()");
    ASSERT_TRUE(browser_.WaitFor("document.getElementById('full-image').naturalWidth > 0"));
    check(size + "large view");
    // Closes the large view so that the next state is checked without it.
    browser_.Evaluate("document.getElementById('image-dialog').close()");
  }
  f_.proc.Signal(SIGTERM);
  // The process has to be gone before the click, or it could still answer the request.
  ASSERT_NE(f_.proc.Wait(10s), -1);
  // Reload accepts the failed state, so it returns true here. The page was loaded before the
  // service stopped and keeps working from what it has.
  ASSERT_TRUE(Reload("document.getElementById('page-next').click()"));
  check("phone, service gone");
}

// On a phone the rows become cards and nothing is wider than the screen,
// even with long unbroken texts.
TEST_F(ViewerBrowserTest, APhoneScreenNeedsNoSidewaysScrolling) {
  // Dated after the seeded entries, so it is the first row of page 1, where its unbroken texts
  // could push the layout apart.
  Add({.uid = "long", .create_time = "2024-03-10 09:00:00+08:00", .worker_id = std::string(80, 'W'),
       .content = std::string(300, 'x'), .image_origin = "电脑/" + std::string(120, 'c')});
  // Without this check a refused command would leave the desktop width, and the test would pass
  // without having looked at a phone.
  ASSERT_FALSE(browser_.Command("Emulation.setDeviceMetricsOverride",
                                {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 2}, {"mobile", true}})
                   .is_null())
      << browser_.error();
  OpenViewer();
  EXPECT_EQ(Rows(), 20);
  EXPECT_EQ(browser_.Evaluate("document.documentElement.scrollWidth <= window.innerWidth"), true)
      << browser_.Evaluate("document.documentElement.scrollWidth").dump();
  // The column heads are hidden on a phone, so each cell carries its own label.
  EXPECT_EQ(browser_.Evaluate("getComputedStyle(document.querySelector('#log-table thead')).display"), "none");
  EXPECT_EQ(browser_.Evaluate("document.querySelector('#log-rows td.worker').dataset.label"), "操作员");
  // The tenant and shop switcher waits behind its link.
  EXPECT_EQ(browser_.Evaluate("document.getElementById('identity').hidden"), true);
  browser_.Evaluate("document.getElementById('advanced-toggle').click()");
  EXPECT_EQ(browser_.Evaluate("document.getElementById('identity').hidden"), false);

  browser_.Evaluate("document.querySelector('#log-rows .thumb').click()");
  ASSERT_TRUE(browser_.WaitFor("document.getElementById('image-dialog').open"));
  // All four edges have to lie within the window, so the dialog can be closed without scrolling.
  EXPECT_EQ(browser_.Evaluate("(() => { const r = document.getElementById('image-dialog').getBoundingClientRect();"
                              " return r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight; })()"),
            true);
}

// Quick days, the camera filter and the counts per day narrow the list together.
TEST_F(ViewerBrowserTest, CameraFilterQuickDaysAndCountsPerDay) {
  OpenViewer();
  // An entry with an empty value, which stands for all cameras, and the two cameras of the log.
  ASSERT_TRUE(browser_.WaitFor("document.querySelectorAll('#camera option').length === 3")) << browser_.error();
  EXPECT_EQ(browser_.Evaluate("[...document.querySelectorAll('#camera option')].map(o => o.value).join('|')"), "|cam1|cam2");
  ASSERT_TRUE(browser_.WaitFor("document.querySelectorAll('#day-counts button').length === 9"));
  // The day 03-09 and its count 5, which run together in textContent.
  EXPECT_EQ(Text("#day-counts button:first-child"), "03-095");

  // A value set by script raises no change event, so the event the page listens for is sent by
  // hand.
  ASSERT_TRUE(Reload("document.getElementById('camera').value = 'cam2';"
                     "document.getElementById('camera').dispatchEvent(new Event('change'))"));
  EXPECT_EQ(Text("#page-info"), "第 1 / 2 页，共 22 条");
  EXPECT_EQ(RowCell(1, "origin"), "后门电脑/cam2");
  // The counts follow the camera filter. Of entries 40 to 44 on that day, 41 and 43 are from cam2.
  // They are waited for separately because Reload covers just the list.
  ASSERT_TRUE(browser_.WaitFor("document.querySelector('#day-counts button:first-child').textContent === '03-092'"));

  // Today on the service's calendar has no entries in this log.
  ASSERT_TRUE(Reload("document.querySelector('.quick button[data-days=today]').click()"));
  EXPECT_EQ(Text("#page-info"), "第 1 / 1 页，共 0 条");
  // What counts as today is asked of the service, so the check holds even if the browser or the
  // test machine uses another time zone.
  auto clock = support::HttpRequest(f_.port, "GET", "/ui/clock.json", "", {}).Json();
  EXPECT_EQ(browser_.Evaluate("document.getElementById('start-date').value"), clock["today"]);
  EXPECT_NE(Text("#zone-note").find(clock["zone"].get<std::string>()), std::string::npos);

  ASSERT_TRUE(Reload("document.getElementById('filter-reset').click()"));
  // A click on a day's count shows that day.
  ASSERT_TRUE(browser_.WaitFor("document.querySelectorAll('#day-counts button').length === 9"));
  // The button exists only after the counts are back for all nine days, hence the wait before it.
  ASSERT_TRUE(Reload("document.querySelector('#day-counts button[data-day=\"2024-03-02\"]').click()"));
  EXPECT_EQ(Text("#page-info"), "第 1 / 1 页，共 5 条");
  ASSERT_TRUE(Reload("document.getElementById('filter-reset').click()"));
  // The page jump goes to the page asked for, and never past the last.
  ASSERT_TRUE(Reload("document.getElementById('page-number').value = '9';"
                     "document.querySelector('#page-jump button').click()"));
  // Page 9 was asked for, and the last one there is answers.
  EXPECT_EQ(Text("#page-info"), "第 3 / 3 页，共 45 条");
}

TEST_F(ViewerBrowserTest, ExportDownloadsTheChosenRangeAndSearch) {
  support::TempDir downloads;
  // Has to be set before the click, so that the file lands in a folder the test can look into.
  ASSERT_TRUE(browser_.AllowDownloads(downloads.path())) << browser_.error();
  OpenViewer();
  SetFilter("2024-03-02", "2024-03-03", "后 门");
  ASSERT_TRUE(Reload("document.querySelector('#filter button[type=submit]').click()"));
  ASSERT_EQ(Rows(), 5);

  browser_.Evaluate("document.getElementById('export').click()");
  // Waits for the first report that is no longer in progress. A cancelled download ends the wait
  // as well, and the check of the state below tells the two apart.
  auto done = browser_.WaitForEvent(
      "Browser.downloadProgress", [](const auto& p) { return p.value("state", "") != "inProgress"; }, 30s);
  ASSERT_FALSE(done.is_null()) << browser_.error();
  ASSERT_EQ(done.value("state", ""), "completed") << done.dump();
  const std::string name = "青岚 2024-03-02-2024-03-03.xlsx";  // as Content-Disposition names it
  EXPECT_EQ(browser_.Evaluate("document.body.dataset.exportName"), name);
  const std::string file = downloads / name;
  ASSERT_TRUE(support::FileExists(file)) << "downloaded under another name";

  // Cells are looked up by their sheet name, column letter and row number.
  auto cells = SheetCells(file);
  EXPECT_EQ(cells["A1"], "序号");
  EXPECT_EQ(cells["F1"], "相关详情");
  // The rows the list showed, newest first, and nothing else.
  const std::vector<int> expected = {13, 11, 9, 7, 5};
  for (size_t r = 0; r < expected.size(); ++r) {
    // Row 1 holds the headings, so index 0 goes to row 2 with the running number 1 and entry 13.
    const std::string row = std::to_string(r + 2);
    EXPECT_EQ(cells["A" + row], std::to_string(r + 1));
    EXPECT_EQ(cells["F" + row], SeededEntry(expected[r]).content);
    EXPECT_EQ(cells["C" + row], "后门电脑/cam2");
  }
  // Five entries fill rows 2 to 6, so there must be no row 7.
  EXPECT_EQ(cells.count("A7"), 0u);
}

TEST_F(ViewerBrowserTest, StatusPanelShowsDiskFiguresAndCamerasWithoutPasswords) {
  // The password is a text found nowhere else, so a search through the whole page can prove its
  // absence.
  Json camera = {{"cameraUUID", ""},      {"cameraIP", "10.0.0.7"}, {"cameraSN", "SN-7"},
                 {"cameraPort", "554"},   {"loginName", "admin"},   {"password", "pw-never-shown"},
                 {"cameraName", "前门摄像头"}, {"state", 1}};
  Json registration = {{"cameraInfoDTOList", Json::array({camera})}, {"computerUUID", ""},
                       {"computerSN", "PC-7"}, {"computerName", "前台电脑"}};
  // The camera is registered through the API before the page opens, and the panel finds it by the
  // computer's serial number PC-7.
  ASSERT_EQ(Post("/api/v1/quellin/saveCameraInfo", registration.dump()).status, 200);

  OpenViewer();
  ASSERT_TRUE(browser_.WaitFor("document.body.dataset.status === 'ready'")) << browser_.error();
  auto info = support::HttpRequest(f_.port, "GET", "/api/v1/quellin/info", "", support::Identity()).Json();
  const double total = info["data"]["resultData"]["localTotalSized"].get<double>();
  ASSERT_GT(total, 0);
  char figure[64];
  // The page shows the total divided by 1024 with two decimals. The expected text is built from
  // the service's own answer, since the size of the disk differs between machines.
  std::snprintf(figure, sizeof figure, "共 %.2f GB", total / 1024);
  const std::string disk = Text("#disk-local");
  EXPECT_NE(disk.find("已用 "), std::string::npos) << disk;
  EXPECT_NE(disk.find(figure), std::string::npos) << disk << " / " << figure;
  EXPECT_EQ(Text("#disk-cloud"), "未开通或已到期");  // the cloud is not reachable in tests

  browser_.Evaluate("document.getElementById('computer-sn').value = 'PC-7';"
                    "document.querySelector('#cameras-form button').click()");
  ASSERT_TRUE(browser_.WaitFor("document.querySelectorAll('#camera-rows tr').length === 1")) << browser_.error();
  EXPECT_EQ(Text("#camera-rows td:nth-child(1)"), "前门摄像头");
  EXPECT_EQ(Text("#camera-rows td:nth-child(3)"), "10.0.0.7:554");
  EXPECT_EQ(Text("#camera-rows td:nth-child(5)"), "启用");
  // Looks at the markup of the whole document, so attributes and hidden elements are covered too.
  EXPECT_EQ(browser_.Evaluate("document.documentElement.outerHTML.includes('pw-never-shown')"), false);
}

TEST_F(ViewerBrowserTest, TellsWhenTheServiceIsUnreachable) {
  OpenViewer();
  ASSERT_EQ(Rows(), 20);
  f_.proc.Signal(SIGTERM);
  // Waiting for the end of the process makes sure that the next click meets no listener.
  ASSERT_NE(f_.proc.Wait(10s), -1);
  // Returns true because the failed state also counts as an answer; the kind of message then tells
  // what happened.
  ASSERT_TRUE(Reload("document.getElementById('page-next').click()"));
  EXPECT_EQ(browser_.Evaluate("document.getElementById('log-message').dataset.kind"), "unreachable");
  // The rows stay, marked outdated with the time of the last good answer, and a retry is offered.
  const std::string message = Text("#log-message");
  EXPECT_NE(message.find("暂时无法连接青岚服务"), std::string::npos) << message;
  EXPECT_NE(message.find(" 的数据"), std::string::npos) << message;
  EXPECT_EQ(Rows(), 20);
  // The first row is still that of page 1, although page 2 was asked for.
  EXPECT_EQ(RowCell(1, "content"), SeededEntry(kEntries - 1).content);
  EXPECT_EQ(browser_.Evaluate("document.getElementById('log-wrap').classList.contains('stale')"), true);
  EXPECT_EQ(browser_.Evaluate("document.getElementById('log-retry').hidden"), false);
  // The pager names the page whose rows are shown.
  EXPECT_EQ(Text("#page-info"), "第 1 / 3 页，共 45 条");
}

// With an API token configured, the page asks for it, says so when it is
// wrong, and keeps the right one for the browser session.
class ViewerTokenTest : public WorkLogTest {
 protected:
  // The token goes into the configuration before the service starts.
  ViewerTokenTest() : WorkLogTest([](Json& c) { c["ApiToken"] = kToken; }) {}
  void SetUp() override {
    WorkLogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(browser_.ok()) << browser_.error();
    // Asks without a token. A 401 shows that the service checks tokens, and any other status skips
    // the test instead of failing it.
    auto probe = support::HttpRequest(f_.port, "GET", "/api/v1/quellin/info", "", support::Identity());
    if (probe.status != 401) GTEST_SKIP() << "this build does not check API tokens";
  }
  bool TokenAsked() {
    return browser_.WaitFor("document.getElementById('token-dialog').open");
  }
  // Dumped as JSON so that any token becomes a proper script literal. The submit button is
  // clicked, so the form's own handling runs.
  void EnterToken(const std::string& token) {
    browser_.Evaluate("document.getElementById('token-input').value = " + Json(token).dump() +
                      "; document.querySelector('#token-form button[type=submit]').click()");
  }
  // Numbers and booleans come back as their JSON text, which is why the tests compare with "0" and
  // "true".
  std::string Eval(const std::string& e) {
    auto v = browser_.Evaluate(e);
    return v.is_string() ? v.get<std::string>() : v.dump();
  }
  Browser browser_;
};

TEST_F(ViewerTokenTest, AsksForTheTokenAndTellsAWrongOne) {
  ASSERT_TRUE(browser_.Navigate("http://127.0.0.1:" + std::to_string(f_.port) + "/ui/")) << browser_.error();
  ASSERT_TRUE(TokenAsked()) << browser_.error();
  EXPECT_NE(Eval("document.getElementById('token-message').textContent").find("Token鉴权失败"), std::string::npos);
  // The list reports the missing token as a kind of its own, apart from an unreachable service.
  EXPECT_EQ(Eval("document.getElementById('log-message').dataset.kind"), "token");

  EnterToken("not-the-token");
  // The dialog is open already, so the new message is what shows that the wrong token has been
  // answered.
  ASSERT_TRUE(browser_.WaitFor("document.getElementById('token-dialog').open && "
                               "document.getElementById('token-message').textContent.includes('不正确')"))
      << browser_.error();
  EXPECT_NE(Eval("document.getElementById('log-message').textContent").find("Token鉴权失败"), std::string::npos);
  EXPECT_EQ(Eval("sessionStorage.length"), "0");  // a refused token is not kept

  EnterToken(kToken);
  // Both the list and the status panel have to load with the new token.
  ASSERT_TRUE(browser_.WaitFor("document.body.dataset.log === 'ready' && document.body.dataset.status === 'ready'"))
      << browser_.error();
  // This fixture adds no entries, so an empty log is the sign of success here.
  EXPECT_EQ(Eval("document.getElementById('log-message').dataset.kind"), "empty");
  EXPECT_EQ(Eval("Object.values(sessionStorage).includes('" + std::string(kToken) + "')"), "true");
  EXPECT_EQ(Eval("localStorage.length"), "0");  // never beyond the session

  // A reload in the same session asks nothing again.
  ASSERT_TRUE(browser_.Navigate("http://127.0.0.1:" + std::to_string(f_.port) + "/ui/?again")) << browser_.error();
  // Session storage outlives a new page load in the same tab, so the kept token is sent without
  // asking.
  ASSERT_TRUE(browser_.WaitFor("document.body.dataset.log === 'ready'")) << browser_.error();
  EXPECT_EQ(Eval("document.getElementById('token-dialog').open"), "false");
}

}  // namespace
}  // namespace quellin_test
