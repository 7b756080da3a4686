// Workbooks, grids and texts for the grid model's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compacttable/address.h"
#include "compacttable/compacttable.h"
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
