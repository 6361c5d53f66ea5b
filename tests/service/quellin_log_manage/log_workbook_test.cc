#include "service/quellin_log_manage/log_workbook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace service::quellin_log_manage {
namespace {

using tavlib::common::utils::Status;

// Points the temp folder at a fresh folder for the life of the test.
class LogWorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override { had_ ? setenv("TMPDIR", saved_.c_str(), 1) : unsetenv("TMPDIR"); }

  support::TempDir tmp_;
  bool had_ = false;
  std::string saved_;
};

TEST_F(LogWorkbookTest, FailedReadBackAndLateRowsReportTheirTextsAndLeaveNoFile) {
  {
    auto book = LogWorkbook::Create();
    ASSERT_TRUE(book.ok()) << book.message();
    models::DailyRecord entry;
    entry.WorkerID = "w1";
    ASSERT_TRUE(book->AddEntry(entry).ok());

    Status s = book->FinishInto([](std::string_view) { return Status::Error("disk full"); });
    EXPECT_EQ(s.message(), "青岚Excel解析Byte[]失败");
    // Once closed the sheet takes no more rows and cannot be finished again.
    EXPECT_EQ(book->AddEntry(entry).message(), "青岚日志Excel导出失败");
    EXPECT_EQ(book->Finish().message(), "青岚Excel解析Byte[]失败");
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

}  // namespace
}  // namespace service::quellin_log_manage
