// The formula compiler over arbitrary text, in both workbook sizes and against a workbook with a few sheets:
// what compiles is printed, and the printed text is compiled again; the bytes of both compiles go through
// the BIFF8 translation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "fuzz_support.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"
#include "ssheet/formula.h"

namespace {

CompactTable_Workbook *sheets() {
  static CompactTable_Workbook *workbook = [] {
    CompactTable_Workbook *w = nullptr;
    if (CompactTable_Workbook_create(1, &w) != 0) return w;
    for (const char16_t *name : {u"Sheet1", u"My Sheet", u"2019", u"O'Neil"})
      CompactTable_Workbook_addChart(w, name, nullptr);
    return w;
  }();
  return workbook;
}

// Compiles the text; on success prints it and returns the printed text (empty when printing failed).
std::string compileAndPrint(WenaxContext *ctx, const std::string &text, bool xls) {
  SSheet_FormulaSource source = {ctx, text.c_str(), static_cast<int32_t>(text.size()), 0, 0};
  SSheet_FormulaBuffer trailing = {};
  SSheet_FormulaOutput out = {};
  out.maxColumn = xls ? 255 : 16383;
  out.maxRow = xls ? 65535 : 1048575;
  out.trailing = &trailing;
  std::string printed;
  if (SSheet_convertFormulaToBytecode(sheets(), &source, &out) == 0) {
    const size_t total = size_t{out.station.length} + trailing.length;
    auto *all = static_cast<uint8_t *>(Pal_Mem_malloc(total + 1));
    if (all != nullptr && total <= 0xFFFF) {
      std::memcpy(all, out.station.data, out.station.length);
      if (trailing.length != 0) std::memcpy(all + out.station.length, trailing.data, trailing.length);
      char *text8 = nullptr;
      if (SSheet_printFormula(sheets(), all, out.station.length, static_cast<uint16_t>(total), out.maxColumn,
                              out.maxRow, 0, &text8, ctx) == 0 &&
          text8 != nullptr)
        printed = text8;
      Pal_Mem_free(text8);
      // Narrowing what the compiler wrote must fit a buffer of its own size.
      CompactTable_CellFormula record = {};
      record.buffer.bytecode = all;
      record.length = out.station.length;
      record.allocated = static_cast<uint16_t>(total);
      auto *narrow = static_cast<uint8_t *>(Pal_Mem_malloc(total + 1));
      uint16_t removed = 0;
      if (narrow != nullptr) SSheet_translateBytecode(&record, narrow, narrow + total + 1, &removed);
      Pal_Mem_free(narrow);
    }
    Pal_Mem_free(all);
  }
  Pal_Mem_free(out.station.data);
  Pal_Mem_free(trailing.data);
  return printed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  // The text ends at its first zero byte, as the engine's texts do.
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.c_str();
  for (bool xls : {false, true}) {
    std::string printed = compileAndPrint(ctx, text, xls);
    if (!printed.empty()) compileAndPrint(ctx, printed, xls);
  }
  return 0;
}
