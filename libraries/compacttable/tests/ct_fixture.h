// Workbooks, grids and texts for the grid model's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "compacttable/address.h"
#include "compacttable/compacttable.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "testsupport/testsupport.h"

namespace cttest {

// A new engine copy of a UTF-8 text.
inline char16_t *text(const std::string &s) {
  std::u16string u = qz_test::utf16(s);
  return ustrdup(u.c_str());
}
inline std::string str(const char16_t *s) { return qz_test::utf8(s); }

// A workbook that goes with the test.
class Workbook {
 public:
  explicit Workbook(int isXlsx = 0) { EXPECT_EQ(CompactTable_Workbook_create(isXlsx, &wb_), 0); }
  ~Workbook() { CompactTable_Workbook_destroy(wb_); }
  Workbook(const Workbook &) = delete;
  Workbook &operator=(const Workbook &) = delete;
  CompactTable_Workbook *get() const { return wb_; }
  CompactTable_Workbook *operator->() const { return wb_; }
  // Gives the workbook up to a new owner.
  CompactTable_Workbook *release() {
    CompactTable_Workbook *w = wb_;
    wb_ = nullptr;
    return w;
  }

 private:
  CompactTable_Workbook *wb_ = nullptr;
};

// A bare grid of the kind the grid module makes, with only what the workbook and attached objects use; it
// takes its objects and its sheet with it.
class Grid {
 public:
  Grid() : t_(static_cast<CompactTable *>(Pal_Mem_calloc(1, sizeof(CompactTable)))) {}
  ~Grid() {
    CompactTable_destroyAttachedObjects(t_);
    CompactTable_Workbook_removeTable(t_);
    Pal_Mem_free(t_);
  }
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
  CompactTable *get() const { return t_; }
  CompactTable *operator->() const { return t_; }

 private:
  CompactTable *t_;
};

// An info block of rows and columns: columns ten characters wide at a character width of 6554, rows of a
// quarter inch.
inline CompactTable_RowColInfo *newInfo(int32_t rows, int32_t columns) {
  auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
  if (info == nullptr) return nullptr;
  info->rowCount = rows;
  info->columnCount = columns;
  info->usedRows = rows;
  info->characterWidth = 6554;
  info->defaultColumnChars = 8;
  info->defaultColumnWidth = 8 * 6554 + CompactTable_ColumnMargin;
  info->defaultRowHeight = 16384;
  info->columnWidths = static_cast<uint16_t *>(Pal_Mem_calloc(static_cast<uint32_t>(columns) + 1, sizeof(uint16_t)));
  info->columnWidthsFixed = static_cast<int32_t *>(Pal_Mem_calloc(static_cast<uint32_t>(columns) + 1, sizeof(int32_t)));
  info->rowFlags = static_cast<uint16_t *>(Pal_Mem_calloc(static_cast<uint32_t>(rows) + 1, sizeof(uint16_t)));
  info->rows = static_cast<CompactTable_RowInfo *>(
      Pal_Mem_calloc(static_cast<uint32_t>(rows) + 1, sizeof(CompactTable_RowInfo)));
  info->rowCapacity = rows + 1;
  for (int32_t c = 0; info->columnWidths != nullptr && c < columns; c++) info->columnWidths[c] = 2560;
  for (int32_t r = 0; info->rows != nullptr && r < rows; r++) {
    info->rows[r].height = 16384;
    info->rows[r].bottom = std::min(16384 * (r + 1), CompactTable_MaxRowBottom);
  }
  return info;
}

// A grid made by the grid module, destroyed with all it owns; it joins the workbook when one is given.
class Sheet {
 public:
  explicit Sheet(int32_t rows = 10, int32_t columns = 10, CompactTable_Workbook *wb = nullptr,
                 const char16_t *name = u"Sheet1") {
    CompactTable_RowColInfo *info = newInfo(rows, columns);
    EXPECT_EQ(CompactTable_create(nullptr, &info, &t_), 0);
    if (t_ != nullptr && wb != nullptr) {
      EXPECT_EQ(CompactTable_Workbook_addTable(wb, t_, name, nullptr), 0);
    }
  }
  ~Sheet() { CompactTable_destroy(t_); }
  Sheet(const Sheet &) = delete;
  Sheet &operator=(const Sheet &) = delete;
  CompactTable *get() const { return t_; }
  CompactTable *operator->() const { return t_; }
  // Gives the grid up to a new owner.
  CompactTable *release() {
    CompactTable *t = t_;
    t_ = nullptr;
    return t;
  }

  // The cell at the address, made when missing.
  CompactTable_CellData *cell(int32_t row, int32_t column) {
    CompactTable_CellAddress a = {row, column};
    return CompactTable_getCellAtAddress(t_, &a, 1);
  }
  // A cell with its own text.
  CompactTable_CellData *textCell(int32_t row, int32_t column, const std::string &s) {
    CompactTable_CellData *c = cell(row, column);
    if (c == nullptr) return nullptr;
    c->type = CompactTable_CellType_Text;
    c->text = text(s);
    return c;
  }
  // The addresses of the stored cells in store order.
  std::vector<std::pair<int32_t, int32_t>> addresses() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (uint32_t i = 0; i < t_->cells->count; i++)
      out.emplace_back(t_->cells->cells[i].address.row, t_->cells->cells[i].address.column);
    return out;
  }

 private:
  CompactTable *t_ = nullptr;
};

// Appends an XF record to the workbook as it is and gives its index.
inline uint16_t addXf(CompactTable_Workbook *wb, const CompactTable_XF &xf) {
  return CompactTable_Workbook_XF_getIndex(wb, &xf, 0);
}

// The names of the sheets in list order; "-" for a sheet without one.
inline std::vector<std::string> sheetNames(const CompactTable_Workbook *wb) {
  std::vector<std::string> out;
  for (const CompactTable_Worksheet *e = wb->sheets; e != nullptr; e = e->next)
    out.push_back(e->name != nullptr ? str(e->name) : "-");
  return out;
}

// Appends chart sheets with the names.
inline void addCharts(CompactTable_Workbook *wb, const std::vector<std::string> &names) {
  for (const std::string &n : names) {
    std::u16string u = qz_test::utf16(n);
    ASSERT_EQ(CompactTable_Workbook_addChart(wb, u.c_str(), nullptr), 0);
  }
}

// Gives the workbook one internal supporting workbook and an external-sheet entry {0, no name, s, s} per
// position given.
inline void addInternalLinks(CompactTable_Workbook *wb, const std::vector<int32_t> &positions) {
  auto *book = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
  ASSERT_NE(book, nullptr);
  book->next = wb->supBooks;
  wb->supBooks = book;
  wb->supBookCount++;
  wb->externSheets = static_cast<CompactTable_ExternSheet *>(
      Pal_Mem_calloc(static_cast<uint32_t>(positions.size()), sizeof(CompactTable_ExternSheet)));
  ASSERT_NE(wb->externSheets, nullptr);
  for (size_t i = 0; i < positions.size(); i++) wb->externSheets[i] = {0, nullptr, positions[i], positions[i]};
  wb->externSheetCount = static_cast<uint16_t>(positions.size());
}

inline std::vector<int32_t> firstSheets(const CompactTable_Workbook *wb) {
  std::vector<int32_t> out;
  for (uint16_t i = 0; i < wb->externSheetCount; i++) out.push_back(wb->externSheets[i].firstSheet);
  return out;
}

}  // namespace cttest
