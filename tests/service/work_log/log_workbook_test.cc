/*
 * Takes the log workbook from creation through added entries to its finished bytes. The fixture
 * points TMPDIR at an empty folder, so leftover files can be seen, and puts the earlier setting
 * back afterwards. One test makes the final hand-over fail and keeps using the closed book; the
 * other stores awkward texts and parses the sheet to see what would be shown.
 */
#include "service/work_log/log_workbook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "service/work_log/xlsx_parts.h"
#include "support/temp_dir.h"

namespace service::work_log {
namespace {

using tavlib::common::utils::Status;

// Points the temp folder at a fresh folder for the life of the test.
class LogWorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Remembers whether the variable was set at all, so that TearDown can unset it again instead
    // of leaving it empty.
    had_ = old != nullptr;
    // Copied, because setenv may invalidate the text getenv returned.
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
    // The inner block ends the book's life before the folder is examined.
    auto book = LogWorkbook::Create();
    ASSERT_TRUE(book.ok()) << book.message();
    models::DailyRecord entry;
    entry.WorkerID = "w1";
    ASSERT_TRUE(book->AddEntry(entry).ok());

    // The receiver's own text, "disk full", is replaced by the export's fixed message.
    Status s = book->FinishInto([](std::string_view) { return Status::Error("disk full"); });
    EXPECT_EQ(s.message(), "青岚Excel解析Byte[]失败");
    // Once closed the sheet takes no more rows and cannot be finished again.
    EXPECT_EQ(book->AddEntry(entry).message(), "青岚日志Excel导出失败");
    EXPECT_EQ(book->Finish().message(), "青岚Excel解析Byte[]失败");
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

TEST_F(LogWorkbookTest, EveryStoredTextGivesAWellFormedSheetAndReadsBackAsShown) {
  // Halves of a surrogate pair join into one character, while a lone half is dropped. A broken
  // UTF-8 sequence becomes one replacement character. A control character is stored as a
  // seven-character escape such as _x0001_, so 4681 of them fill the 32767 exactly.
  struct Case {
    const char* name;
    std::string stored;
    std::string shown;  // what a spreadsheet program shows
  } cases[] = {
      {"NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"control characters", "a\x01" "b\x1f" "c\rd\te\nf", "a\x01" "b\x1f" "c\rd\te\nf"},
      {"no XML form", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
      {"unpaired surrogates", "a\xED\xA0\x80" "b\xED\xB0\x80" "c", "abc"},
      {"pair written in halves", "\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},
      {"text like an escape", "_x0041_ _x00e9_ _X0041_ _x004_", "_x0041_ _x00e9_ _X0041_ _x004_"},
      {"not UTF-8", "a\xFF" "b\xC3(c\xE4\xB8", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD(c\xEF\xBF\xBD"},
      {"markup", "<t>&amp;\"'</t>", "<t>&amp;\"'</t>"},
      {"plain text", " 进门 😀 ", " 进门 😀 "},
      // A cell holds 32767 characters of the escaped text: 4681 escapes.
      {"longer than a cell", std::string(40000, '\x01'), std::string(32767 / 7, '\x01')},
      {"long plain text", std::string(40000, 'a'), std::string(32767, 'a')},
  };
  auto book = LogWorkbook::Create();
  ASSERT_TRUE(book.ok()) << book.message();
  for (const auto& c : cases) {
    models::DailyRecord entry;
    // The same text goes into two fields, so columns F and E are both checked.
    entry.Content = c.stored;
    entry.WorkerID = c.stored;
    ASSERT_TRUE(book->AddEntry(entry).ok()) << c.name;
  }
  auto bytes = book->Finish();
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  const std::string file = tmp_ / "log.xlsx";
  support::WriteFile(file, *bytes);

  std::map<std::string, std::string> cells;
  std::string error;
  ASSERT_TRUE(quellin_test::ParsedSheetCells(file, &cells, &error)) << error;
  // Row 1 holds the headings; entries follow in the order they were added.
  int row = 2;
  for (const auto& c : cases) {
    EXPECT_EQ(cells["F" + std::to_string(row)], c.shown) << c.name;
    EXPECT_EQ(cells["E" + std::to_string(row)], c.shown) << c.name;
    ++row;
  }
  EXPECT_EQ(cells["F1"], "相关详情");
}

}  // namespace
}  // namespace service::work_log
