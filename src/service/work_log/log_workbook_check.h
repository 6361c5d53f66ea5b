#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavlib/common/utils/status.h"

namespace service::work_log {

// What a sheet holds, told by its rows, its text cells and a digest of their
// texts in order: counted once from the cells given to the writer and once
// from the file it wrote, the two agree only when no row or cell was lost or
// altered on the way (the writer drops a cell without a word when an
// allocation fails inside it).
struct SheetTally {
  std::uint64_t rows = 0;
  std::uint64_t cells = 0;
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a over the texts

  // A row begins: its cells follow.
  void AddRow() {
    ++rows;
    AddText("\xFE");  // so that a cell moved to the next row is told apart
  }
  // A cell given to the writer: an empty text is stored as no cell at all.
  void AddCell(std::string_view text) {
    if (text.empty()) return;
    AddText(text);
    EndCell();
  }
  // A cell's text in pieces, then its end.
  void AddText(std::string_view piece) {
    for (char ch : piece) {
      digest ^= static_cast<unsigned char>(ch);
      digest *= 1099511628211ull;
    }
  }
  void EndCell() {
    ++cells;
    AddText("\xFF");  // no UTF-8 text holds this byte: "ab","c" is not "a","bc"
  }

  bool operator==(const SheetTally&) const = default;
};

// The tally of the sheet "xl/worksheets/sheet1.xml" of the XLSX file at
// `path` (inline text cells, as the writer makes them in constant-memory
// mode), read in pieces so that memory stays flat; an error when the file is
// no whole archive, the part's bytes fail their checksum, or its XML is not
// what the writer makes.
tavlib::common::utils::Result<SheetTally> TallyWorkbookSheet(const std::string& path);

}  // namespace service::work_log
