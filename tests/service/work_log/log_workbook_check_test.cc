/*
 * Checks that a tally read back from a workbook file equals the tally of the rows meant to be in
 * it, and differs once a cell is lost, changed or moved. WriteBook makes the file, Given counts
 * the same rows in memory, and TallyWorkbookSheet reads the file. Damaged and missing files must
 * give an error instead of a tally.
 */
#include "service/work_log/log_workbook_check.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace service::work_log {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A workbook as the export's writer makes it (constant memory, inline text).
std::string WriteBook(const support::TempDir& dir, const std::string& name, const Rows& rows) {
  const std::string path = dir.path() + "/" + name;
  std::string tmp = dir.path();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmp.data();
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "s");
  // In constant memory mode only the current row is held, so rows must be written in ascending
  // order.
  for (size_t r = 0; r < rows.size(); ++r) {
    // Setting a height puts even a row without cells into the sheet, which Given counts too.
    worksheet_set_row(ws, static_cast<lxw_row_t>(r), 28, nullptr);
    for (size_t c = 0; c < rows[r].size(); ++c)
      worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), rows[r][c].c_str(), nullptr);
  }
  EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
  return path;
}

SheetTally Given(const Rows& rows) {
  SheetTally t;
  for (const auto& row : rows) {
    t.AddRow();
    for (const auto& cell : row) t.AddCell(cell);
  }
  return t;
}

TEST(LogWorkbookCheckTest, TheFileAgreesWithWhatWasGivenOnlyWhenWhole) {
  support::TempDir dir;
  const Rows rows = {{"序号", "a&b<c>d\"e'f", " lead", "trail\n"}, {"1", "", "x_x0041_", "中文"}, {}, {"2", "y"}};
  const std::string whole = WriteBook(dir, "whole.xlsx", rows);
  auto tally = TallyWorkbookSheet(whole);
  ASSERT_TRUE(tally.ok()) << tally.message();
  // The library writes no cell for an empty text without a format, so the "" in the second row
  // agrees only if AddCell adds nothing for it.
  EXPECT_EQ(*tally, Given(rows));

  // A cell the writer left out, and one it wrote otherwise, are told apart.
  Rows lost = rows;
  lost[1].pop_back();
  EXPECT_NE(*TallyWorkbookSheet(WriteBook(dir, "lost.xlsx", lost)), Given(rows));
  Rows other = rows;
  other[3][1] = "z";
  EXPECT_NE(*TallyWorkbookSheet(WriteBook(dir, "other.xlsx", other)), Given(rows));
  // The same texts in the same order and the same number of rows; only the break moves, with 中文
  // opening the third row. The tally must therefore depend on which row a cell is in.
  Rows moved = {{"序号", "a&b<c>d\"e'f", " lead", "trail\n"}, {"1", "", "x_x0041_"}, {"中文"}, {"2", "y"}};
  EXPECT_NE(*TallyWorkbookSheet(WriteBook(dir, "moved.xlsx", moved)), Given(rows));

  // A file cut short or with a changed byte is no workbook to check.
  const std::string bytes = support::ReadFile(whole);
  // A zip archive keeps its directory at the end, so the first half alone lacks it.
  support::WriteFile(dir.path() + "/cut.xlsx", bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(TallyWorkbookSheet(dir.path() + "/cut.xlsx").ok());
  // The first match is the name in the part's local header, just ahead of its data.
  const size_t sheet = bytes.find("xl/worksheets/sheet1.xml");
  ASSERT_NE(sheet, std::string::npos);
  std::string flipped = bytes;
  flipped[sheet + 80] ^= 0x55;  // inside the part's compressed bytes
  support::WriteFile(dir.path() + "/flipped.xlsx", flipped);
  EXPECT_FALSE(TallyWorkbookSheet(dir.path() + "/flipped.xlsx").ok());
  EXPECT_FALSE(TallyWorkbookSheet(dir.path() + "/missing.xlsx").ok());
}

}  // namespace
}  // namespace service::work_log
