// BIFF8 formula bytes as an XLS record holds them: byte 0 chooses the workbook size (bit 0: 256 columns) and
// the missing-sheet flag (bit 1), bytes 1 and 2 give the token length, the rest are the tokens and their
// trailing array data. They are widened into bytecode, printed, and narrowed back; a widening that succeeds
// must narrow back with a removed count equal to its growth.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compacttable/formulas.h"
#include "fuzz_support.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"
#include "ssheet/formula.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr || size < 3 || size - 3 > 0xFFFF) return 0;
  const bool xls = (data[0] & 1) != 0;
  const int missing = (data[0] >> 1) & 1;
  const size_t total = size - 3;
  size_t tokens = static_cast<size_t>(data[1] | (data[2] << 8));
  if (tokens > total) tokens = total;

  // The bytes in a buffer of their own size, so that reading past them shows.
  auto *biff = static_cast<uint8_t *>(Pal_Mem_malloc(total + 1));
  if (biff == nullptr) return 0;
  std::memcpy(biff, data + 3, total);
  CompactTable_CellFormula record = {};
  record.length = static_cast<uint16_t>(tokens);
  record.allocated = static_cast<uint16_t>(total);
  if (SSheet_translateBytecode(&record, biff, biff + total + (total == 0 ? 1 : 0), nullptr) == 0) {
    char *text = nullptr;
    SSheet_printFormula(nullptr, record.buffer.bytecode, record.length, record.allocated, xls ? 255 : 16383,
                        xls ? 65535 : 1048575, missing, &text, ctx);
    Pal_Mem_free(text);
    const size_t grown = size_t{record.allocated} - total;
    auto *narrow = static_cast<uint8_t *>(Pal_Mem_malloc(size_t{record.allocated} + 1));
    uint16_t removed = 0;
    if (narrow != nullptr &&
        SSheet_translateBytecode(&record, narrow, narrow + record.allocated + 1, &removed) == 0) {
      // Jump offsets that end inside a token may come back otherwise, but every reference must shrink back.
      if (removed != grown) std::abort();
    }
    Pal_Mem_free(narrow);
  }
  Pal_Mem_free(record.buffer.bytecode);
  Pal_Mem_free(biff);
  return 0;
}
