// The export's Content-Disposition as Chromium reads it: a download of either
// export route is offered under the real name "青岚 <start>-<end>.xlsx".

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/work_log_fixture.h"
#include "support/browser.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/base64.h"

namespace quellin_test {
namespace {

using namespace std::chrono_literals;
using support::Browser;

class ExportDownloadBrowserTest : public WorkLogTest {
 protected:
  void SetUp() override {
    WorkLogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(browser_.ok()) << browser_.error() << "\n" << browser_.Log();
  }

  // Navigates to `route` as a POST with the identity and `body` (a browser
  // navigation cannot carry them, so the request is rewritten on its way
  // out), and returns the file name Chromium suggests for the download.
  std::string SuggestedName(const std::string& route, const std::string& body) {
    const std::string url = "http://127.0.0.1:" + std::to_string(f_.port) + route;
    if (browser_.Command("Fetch.enable", {{"patterns", {{{"urlPattern", url}, {"requestStage", "Request"}}}}})
            .is_null()) {
      return "Fetch.enable: " + browser_.error();
    }
    // Not awaited: the navigation waits for the paused request below.
    browser_.Evaluate("setTimeout(() => { location.href = " + Json(url).dump() + "; }, 0), true");
    Browser::Json paused = browser_.WaitForEvent("Fetch.requestPaused", [](const auto&) { return true; }, 20s);
    if (paused.is_null()) return "no request paused: " + browser_.error();
    Browser::Json headers = Browser::Json::array();
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"tenantId", "1"}, {"shopCode", "S1"}, {"Content-Type", "application/json"}}) {
      headers.push_back({{"name", k}, {"value", v}});
    }
    browser_.Command("Fetch.continueRequest", {{"requestId", paused["requestId"]},
                                               {"method", "POST"},
                                               {"postData", tavlib::common::utils::Base64Encode(body)},
                                               {"headers", headers}});
    Browser::Json begun = browser_.WaitForEvent("Browser.downloadWillBegin", [](const auto&) { return true; }, 20s);
    browser_.Command("Fetch.disable");
    if (begun.is_null()) return "no download: " + browser_.error();
    return begun.value("suggestedFilename", "");
  }

  Browser browser_;
};

TEST_F(ExportDownloadBrowserTest, BothExportRoutesDownloadUnderTheRealName) {
  Add({.uid = "a", .create_time = "2022-05-02 08:00:00+08:00"});
  support::TempDir downloads;
  ASSERT_TRUE(browser_.AllowDownloads(downloads.path())) << browser_.error();
  const std::string body = R"({"startTime":"2022-05-01 00:00:00","endTime":"2022-06-01"})";
  for (const char* route : {"/api/v1/quellin/getDailyRecordExcelFile", "/api/v1/quellin/getDailyRecordExcel"}) {
    SCOPED_TRACE(route);
    EXPECT_EQ(SuggestedName(route, body), "青岚 2022-05-01-2022-06-01.xlsx") << browser_.Log();
  }
}

}  // namespace
}  // namespace quellin_test
