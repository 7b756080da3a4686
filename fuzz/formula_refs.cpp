// A grid's formulas under row and column edits. Byte 0: bit 0 an XLS workbook, bit 1 a text formula, bit 2
// a deletion, bit 3 columns, bit 4 a data table beside the formula; byte 1 the first affected index, byte 2
// the count, bytes 3 and 4 the formula's row and column, bytes 5 and 6 the token length of BIFF8 bytes. The
// rest is the formula: its text, or BIFF8 bytes widened into bytecode (the raw bytes as bytecode when they do
// not widen). Every reference then goes through the shared-reference rewrite with and without a target, the
// formula through the edit, the dependency search and a move.
#include <cstdint>
#include <cstring>

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "fuzz_support.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"

namespace {

constexpr int32_t kRows = 40;
constexpr int32_t kColumns = 12;

CompactTable_RowColInfo *newInfo() {
  auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
  if (info == nullptr) return nullptr;
  info->rowCount = kRows;
  info->columnCount = kColumns;
  info->characterWidth = 6554;
  info->rows = static_cast<CompactTable_RowInfo *>(Pal_Mem_calloc(kRows + 1, sizeof(CompactTable_RowInfo)));
  info->rowCapacity = kRows + 1;
  return info;
}

// A copy of the bytes in a buffer of exactly their size, so that reading past them shows.
uint8_t *copyOf(const uint8_t *data, size_t size) {
  auto *p = static_cast<uint8_t *>(Pal_Mem_malloc(size == 0 ? 1 : size));
  if (p != nullptr && size > 0) std::memcpy(p, data, size);
  return p;
}

CompactTable_CellFormula *bytecodeFormula(const uint8_t *data, size_t size, size_t tokens) {
  auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  if (f == nullptr) return nullptr;
  f->sharedIndex = -1;
  uint8_t *biff = copyOf(data, size);
  CompactTable_CellFormula widened = {};
  widened.length = static_cast<uint16_t>(tokens);
  widened.allocated = static_cast<uint16_t>(size);
  if (biff != nullptr && size >= 2 && SSheet_translateBytecode(&widened, biff, biff + size, nullptr) == 0 &&
      widened.buffer.bytecode != nullptr && widened.length > 1) {
    f->buffer.bytecode = widened.buffer.bytecode;
    f->length = widened.length;
    f->allocated = widened.allocated;
    Pal_Mem_free(biff);
  } else {
    Pal_Mem_free(widened.buffer.bytecode);
    f->buffer.bytecode = biff;
    // Lengths 0 and 1 name shared and text formulas.
    f->length = static_cast<uint16_t>(size < 2 ? 2 : size);
    f->allocated = f->length;
    if (size < 2) {
      Pal_Mem_free(biff);
      f->buffer.bytecode = static_cast<uint8_t *>(Pal_Mem_calloc(1, 2));
    }
  }
  if (f->buffer.bytecode == nullptr) {
    Pal_Mem_free(f);
    return nullptr;
  }
  return f;
}

// Every reference token of a copy of the bytecode through the shared-reference rewrite.
void rewriteShared(const CompactTable_CellFormula *f, int xls) {
  uint8_t *code = copyOf(f->buffer.bytecode, f->length);
  if (code == nullptr) return;
  CompactTable_CellFormula target = {};
  target.address = {7, 3};
  for (int withTarget = 0; withTarget < 2; withTarget++) {
    uint16_t position = 0;
    while (position < f->length) {
      uint8_t base = 0;
      if (SSheet_findCellRef(code, f->length, &position, &base) != 0 || position >= f->length) break;
      uint16_t at = position;
      uint8_t replacement = base == 0x25 || base == 0x2D || base == 0x2B ? 0x25 : 0x24;
      CompactTable_ChangeFormulaRef(code, f->length, &position, &f->address, withTarget ? &target : nullptr,
                                    replacement, xls);
      if (position <= at) position = static_cast<uint16_t>(at + 1);
    }
  }
  Pal_Mem_free(code);
}

long count(void *data, const CompactTable_CellAddress *) {
  ++*static_cast<int *>(data);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr || size < 7 || size - 7 > 0xFFF0) return 0;
  const int xls = data[0] & 1;
  const bool text = (data[0] & 2) != 0, deletion = (data[0] & 4) != 0, columns = (data[0] & 8) != 0;
  const bool dataTable = (data[0] & 16) != 0;
  const int32_t first = data[1], amount = data[2] % 8 + 1;
  const CompactTable_CellAddress at = {data[3] % kRows, data[4] % kColumns};
  const size_t tokens = static_cast<size_t>(data[5] | (data[6] << 8));
  const uint8_t *payload = data + 7;
  const size_t length = size - 7;

  CompactTable_Workbook *wb = nullptr;
  if (CompactTable_Workbook_create(!xls, &wb) != 0) return 0;
  CompactTable_RowColInfo *info = newInfo();
  CompactTable *table = nullptr;
  if (CompactTable_create(nullptr, &info, &table) != 0 || CompactTable_Workbook_addTable(wb, table, nullptr, nullptr) != 0) {
    CompactTable_destroy(table);
    CompactTable_Workbook_destroy(wb);
    return 0;
  }
  CompactTable_CellFormula *f = nullptr;
  if (text) {
    f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    char *t = static_cast<char *>(Pal_Mem_malloc(length + 1));
    if (f != nullptr && t != nullptr) {
      std::memcpy(t, payload, length);
      t[length] = 0;
      f->buffer.text = t;
      f->length = CompactTable_FormulaLength_Text;
      f->allocated = static_cast<uint16_t>(std::strlen(t) + 1);
      f->sharedIndex = -1;
    } else {
      Pal_Mem_free(t);
      Pal_Mem_free(f);
      f = nullptr;
    }
  } else {
    f = bytecodeFormula(payload, length, tokens <= length ? tokens : length);
    if (f != nullptr) rewriteShared(f, xls);
  }
  if (f != nullptr) {
    f->address = at;
    if (CompactTable_setCellFormula(table, f, nullptr) != 0) f = nullptr;
  }
  if (dataTable) {
    auto *d = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    if (d != nullptr) {
      d->address = {first % kRows, (first + 1) % kColumns};
      d->kind = CompactTable_Formula_DataTable;
      d->sharedIndex = -1;
      d->range = static_cast<CompactTable_MergeArea *>(Pal_Mem_malloc(sizeof(CompactTable_MergeArea)));
      d->firstInput = static_cast<CompactTable_CellAddress *>(Pal_Mem_malloc(sizeof(CompactTable_CellAddress)));
      if (d->range != nullptr) *d->range = {d->address.column, d->address.row, kColumns - 1, kRows - 1};
      if (d->firstInput != nullptr) *d->firstInput = {first % kRows, 0};
      for (int32_t r = d->address.row; r < kRows; r += 3) {
        CompactTable_CellAddress a = {r, d->address.column};
        CompactTable_getCellAtAddress(table, &a, 1);
      }
      CompactTable_setCellFormula(table, d, nullptr);
    }
  }
  int32_t delta = deletion ? -amount : amount;
  int32_t index = deletion ? first + amount : first;
  if (columns)
    CompactTable_adjustFormulas(ctx, table, index, delta, INT32_MAX, 0);
  else
    CompactTable_adjustFormulas(ctx, table, INT32_MAX, 0, index, delta);
  int dependants = 0;
  CompactTable_CellAddress from = {first % kRows, 0}, to = {kRows - 1, kColumns - 1};
  CompactTable_findDependencies(table, &from, &to, count, &dependants);
  const int32_t limits[2] = {xls ? 65535 : 1048575, xls ? 256 : 16384};
  for (int32_t i = 0; i < CompactTable_numCellFormulas(table); i++) {
    auto *g = static_cast<CompactTable_CellFormula *>(table->formulas->items[i]);
    CompactTable_moveFormula(g, limits, columns ? 0 : 1, delta);
  }
  CompactTable_destroy(table);
  CompactTable_Workbook_destroy(wb);
  return 0;
}
