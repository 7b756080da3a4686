// XLS workbooks through the XLS importer: the compound file, the workbook stream's globals (fonts, formats,
// XF records, shared strings across CONTINUE records, the sheet list) and every worksheet's records (cells,
// rows, formulas with their shared, array and table records, notes, hyperlinks, pivot records, and the Office
// Art drawings with their objects, text boxes, pictures and embedded charts, whose chart substreams are read
// into the chart model).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".xls");
  if (input.get() != nullptr) QzExercise_excel(ctx, input.get());
  return 0;
}
