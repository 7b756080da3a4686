// Formula bytecode evaluated against a small workbook: byte 0 chooses the workbook's size (bit 0: 256
// columns), bytes 1 and 2 give the token length, the rest are the tokens and their trailing array data. The
// first sheet holds numbers, texts, a boolean, an error and an empty cell in A1:C4; the second sheet is
// reached by the 3-D references of link 0.
#include <cstdint>
#include <cstring>

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "fuzz_support.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/interpreter.h"

namespace {

void put(CompactTable *grid, int32_t row, int32_t column, uint32_t kind, double number, const char *text) {
  auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  if (e == nullptr) return;
  e->row = static_cast<uint32_t>(row);
  e->column = static_cast<uint32_t>(column);
  e->kind = kind;
  e->sharedString = -1;
  if (kind == CompactTable_Value_Double) e->value.number = number;
  if (kind == CompactTable_Value_Boolean || kind == CompactTable_Value_Integer)
    e->value.integer = static_cast<int32_t>(number);
  if (kind == CompactTable_Value_Text) {
    e->value.text = static_cast<char *>(Pal_Mem_malloc(std::strlen(text) + 1));
    if (e->value.text != nullptr) std::memcpy(e->value.text, text, std::strlen(text) + 1);
  }
  if (kind == CompactTable_Value_RichString) e->value.richString.text = ustrdupchar(text);
  e->formatIndex = static_cast<uint16_t>(row == 0 ? 14 : 0);
  CompactTable_appendFormat(&grid->cellFormats, e, nullptr);
}

// One workbook per size, made once for the process.
CompactTable *sheet(bool xls) {
  static CompactTable *grids[2] = {};
  CompactTable *&grid = grids[xls ? 1 : 0];
  if (grid != nullptr) return grid;
  CompactTable_Workbook *workbook = nullptr;
  if (CompactTable_Workbook_create(xls ? 0 : 1, &workbook) != 0) return nullptr;
  CompactTable *second = nullptr;
  for (const char16_t *name : {u"Sheet1", u"Other"}) {
    auto *g = static_cast<CompactTable *>(Pal_Mem_calloc(1, sizeof(CompactTable)));
    if (g == nullptr || CompactTable_Workbook_addTable(workbook, g, name, nullptr) != 0) return nullptr;
    (grid == nullptr ? grid : second) = g;
  }
  int32_t count = 0;
  int32_t *indices = nullptr;
  CompactTable_getLinkedWorksheetIndices(workbook, CompactTable_Workbook_getWorksheetFromTable(workbook, second), 1,
                                         &count, &indices);
  Pal_Mem_free(indices);
  for (int32_t r = 0; r < 4; r++) put(grid, r, 0, CompactTable_Value_Double, r * 1.5 - 1, nullptr);
  put(grid, 0, 1, CompactTable_Value_RichString, 0, "abc");
  put(grid, 1, 1, CompactTable_Value_RichString, 0, "5");
  put(grid, 2, 1, CompactTable_Value_Boolean, 1, nullptr);
  put(grid, 3, 1, CompactTable_Value_Text, 0, "#N/A");
  put(grid, 0, 2, CompactTable_Value_Empty, 0, nullptr);
  put(grid, 1, 2, CompactTable_Value_Integer, 7, nullptr);
  put(second, 1, 1, CompactTable_Value_Double, 40, nullptr);
  return grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr || size < 3 || size - 3 > 0xFFFF) return 0;
  const bool xls = (data[0] & 1) != 0;
  CompactTable *grid = sheet(xls);
  if (grid == nullptr) return 0;
  const size_t total = size - 3;
  size_t tokens = static_cast<size_t>(data[1] | (data[2] << 8));
  if (tokens > total) tokens = total;
  // The bytes in a block of their own size, so that reading past them shows.
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(total + 1));
  if (bytes == nullptr) return 0;
  std::memcpy(bytes, data + 3, total);
  CompactTable_CellFormula cell = {};
  cell.address = {5, 5};
  SSheet_ParserContext cx;
  SSheet_setupParserContext(&cx, bytes, static_cast<uint16_t>(tokens), static_cast<uint16_t>(total), grid, ctx, nullptr,
                            &cell);
  SSheet_Value result = {};
  SSheet_formulaParser(&cx, &result);
  SSheet_Value_finalise(&result);
  Pal_Mem_free(bytes);
  return 0;
}
