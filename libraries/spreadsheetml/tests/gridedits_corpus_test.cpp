// Every sheet of the corpus's spreadsheet packages: a row and a column inserted and deleted again leave the
// grid as the import made it.
#include "ssml_fixture.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "compacttable/borderlines.h"
#include "compacttable/dump.h"
#include "compacttable/formulas.h"
#include "compacttable/gridedits.h"
#include "compacttable/workbook.h"
#include "pal/arraylist.h"

namespace {

class GridEditsCorpus : public ssml_test::SsmlTest {};

std::string dumpOf(CompactTable *table) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buffer, &size);
  if (f == nullptr) return {};
  CompactTable_dump(f, table, 0);
  std::fclose(f);
  std::string s(buffer, size);
  std::free(buffer);
  // The workbook's XF records are left out: records that styled new cells stay in the array, unused.
  size_t xfs = s.find("XF records (CompactTable_XF):");
  if (xfs != std::string::npos) s.resize(xfs);
  // The formulas with their bytecode, ranges and input cells.
  s += "Formulas:\n";
  for (int32_t i = 0; table->formulas != nullptr && i < table->formulas->count; i++) {
    const auto *f = static_cast<const CompactTable_CellFormula *>(table->formulas->items[i]);
    char line[128];
    std::snprintf(line, sizeof line, "  (%d, %d) kind %d length %u shared %d", f->address.row, f->address.column,
                  f->kind, f->length, f->sharedIndex);
    s += line;
    if (f->length == CompactTable_FormulaLength_Text && f->buffer.text != nullptr) {
      s += std::string(" text ") + f->buffer.text;
    } else if (f->length > CompactTable_FormulaLength_Text && f->buffer.bytecode != nullptr) {
      for (uint16_t k = 0; k < f->allocated && k < f->length; k++) {
        std::snprintf(line, sizeof line, " %02x", f->buffer.bytecode[k]);
        s += line;
      }
    }
    if (f->range != nullptr) {
      std::snprintf(line, sizeof line, " range (%d, %d)-(%d, %d)", f->range->firstRow, f->range->firstColumn,
                    f->range->lastRow, f->range->lastColumn);
      s += line;
    }
    s += "\n";
  }
  return s;
}

// The first line where the two texts part, for the failure message.
std::string firstDifference(const std::string &a, const std::string &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  size_t start = a.rfind('\n', i);
  start = start == std::string::npos ? 0 : start + 1;
  return a.substr(start, a.find('\n', i) - start) + "\n  now: " + b.substr(start, b.find('\n', i) - start);
}

TEST_F(GridEditsCorpus, ARowAndAColumnInsertedAndDeletedLeaveEverySheetAsItWas) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int packages = 0, sheets = 0, restored = 0, guarded = 0, atLimit = 0, linesAsImported = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/sheet")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    newDocument();
    if (importPath(entry.path().string()) != 0) continue;
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    if (wb == nullptr) continue;
    packages++;
    for (int32_t position = 0;; position++) {
      CompactTable_Worksheet *sheet = CompactTable_Workbook_getWorksheetByIndex(wb, position);
      if (sheet == nullptr) break;
      if (sheet->kind != CompactTable_Sheet_Grid || sheet->content.table == nullptr) continue;
      CompactTable *table = sheet->content.table;
      sheets++;
      // The edits rebuild the lines they touch: compare with the lines as a rebuild makes them, and count
      // the sheets whose imported lines are already those.
      std::string imported = dumpOf(table);
      ASSERT_EQ(CompactTable_recalcRowLines(nullptr, table, CompactTable_Rebuild_Now), 0);
      ASSERT_EQ(CompactTable_recalcColumnLines(nullptr, table, CompactTable_Rebuild_Now), 0);
      std::string before = dumpOf(table);
      if (before == imported) linesAsImported++;
      // A grid at the workbook's limit does not grow: what the insertion pushes beyond it is lost.
      if (table->info->rowCount > wb->maxRow || table->info->columnCount > wb->maxColumn) {
        atLimit++;
        continue;
      }
      int32_t row = table->info->usedRows / 3, column = table->info->columnCount / 3;
      const std::string where = entry.path().filename().string() + " sheet " + std::to_string(position);
      long err = CompactTable_insertRowAt(ctx_, table, row, 1);
      if (err == compacttable_err::kInTable || err == compacttable_err::kInArray) {
        guarded++;
        continue;
      }
      ASSERT_EQ(err, 0) << where;
      ASSERT_EQ(CompactTable_deleteRowAt(ctx_, table, row, 1), 0) << where;
      err = CompactTable_insertColumnAt(ctx_, table, column, 1);
      if (err == compacttable_err::kInTable || err == compacttable_err::kInArray) {
        guarded++;
        continue;
      }
      ASSERT_EQ(err, 0) << where;
      ASSERT_EQ(CompactTable_deleteColumnAt(ctx_, table, column, 1), 0) << where;
      std::string after = dumpOf(table);
      EXPECT_EQ(CompactTable_validateTableStructure(table), 0);
      if (before == after)
        restored++;
      else
        ADD_FAILURE() << where << ": " << firstDifference(before, after);
    }
  }
  std::printf(
      "%d packages, %d grid sheets, %d restored, %d refused by a guard, %d at the limit, %d with the "
      "imported lines as rebuilt\n",
      packages, sheets, restored, guarded, atLimit, linesAsImported);
  EXPECT_GT(restored, 0);
}

}  // namespace
