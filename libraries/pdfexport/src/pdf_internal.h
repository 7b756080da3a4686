// Helpers shared by the writer's sources: list growth, number text, formatted writing, and the operations of
// the kinds that this library writes itself.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pal/mem.h"
#include "pdfexport/context.h"

namespace pdfexport {

// Grows a list to hold one more item: the first block holds `initial` items; later ones add `step` items or
// half the capacity, whichever is more, so that long lists grow in amortised constant time.
template <class T>
long reserveOne(T *&items, uint32_t count, uint32_t &capacity, uint32_t initial, uint32_t step) {
  if (count < capacity) return 0;
  uint64_t grown = capacity == 0 ? initial : uint64_t{capacity} + (step > capacity / 2 ? step : capacity / 2);
  if (grown > UINT32_MAX || grown * sizeof(T) > SIZE_MAX) return pdf_export::kNoMemory;
  void *p = Pal_Mem_realloc(items, static_cast<size_t>(grown) * sizeof(T));
  if (p == nullptr) return pdf_export::kNoMemory;
  items = static_cast<T *>(p);
  capacity = static_cast<uint32_t>(grown);
  return 0;
}

inline long appendNumber(PdfExportNumberList &list, uint32_t number, uint32_t initial, uint32_t step) {
  if (long err = reserveOne(list.items, list.count, list.capacity, initial, step)) return err;
  list.items[list.count++] = number;
  return 0;
}

inline void freeNumbers(PdfExportNumberList &list) {
  Pal_Mem_free(list.items);
  list = {};
}

// The text of a number as "%g" (or "%.<precision>g") gives it, but never with an exponent, which PDF does not
// read: the same digits are written out in plain decimal form instead (1e+06 as 1000000). Gives the text's
// length.
constexpr size_t kNumberText = 64;
size_t formatNumber(char (&out)[kNumberText], double value, int precision = 6);

// Formats into the 1,024-byte line buffer and writes the result; longer lines are formatted on the heap.
long writef(PdfExportContext *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A line of operands and operators put together in place and written with one call: the per-item lines of a
// page, which the general formatter made slow. Text that would not fit fails the write rather than being cut.
class LineText {
 public:
  LineText &put(const char *text) { return put(text, std::strlen(text)); }
  LineText &put(const char *text, size_t n) {
    if (n > sizeof bytes_ - length_) {
      overflow_ = true;
      return *this;
    }
    std::memcpy(bytes_ + length_, text, n);
    length_ += n;
    return *this;
  }
  LineText &number(double value, int precision = 6) {
    char text[kNumberText];
    size_t n = formatNumber(text, value, precision);
    return put(text, n);
  }
  long write(PdfExportContext *ctx) const;

 private:
  char bytes_[pdf_export::kLineBuffer];
  size_t length_ = 0;
  bool overflow_ = false;
};

// The shorthand name of an entry ("/F12") into the buffer; false when the entry has none.
constexpr size_t kShorthandText = 24;
bool shorthandName(PdfExportContext *ctx, uint32_t objectNumber, char (&out)[kShorthandText]);

// The bytes straight to the output file, through its 4 KB write windows.
long writeToFile(PdfExportContext *ctx, const void *bytes, size_t length);
// Closes an open stream without finishing it (after an error).
void abandonStream(PdfExportContext *ctx);

// Byte runs: appending grows the run geometrically (1 when memory runs out, the run unchanged); freeing
// empties it.
long appendBytes(PdfExportBytes &to, const void *bytes, size_t length);
void freeBytes(PdfExportBytes &bytes);
void keptStreamsDestroy(PdfExportKeptStreams *kept);

// The kinds written here.
long catalogPopulate(PdfExportContext *ctx, PdfExportEntry *entry);
void catalogClear(PdfExportEntry *entry);
long catalogWrite(PdfExportContext *ctx, PdfExportEntry *entry);
long catalogAdd(PdfExportContext *ctx, uint32_t number);
long outlinesWrite(PdfExportContext *ctx, PdfExportEntry *entry);
long nameTreePopulate(PdfExportContext *ctx, PdfExportEntry *entry);
void nameTreeClear(PdfExportEntry *entry);
long nameTreeWrite(PdfExportContext *ctx, PdfExportEntry *entry);
long pagePopulate(PdfExportContext *ctx, PdfExportEntry *entry);
long pageWrite(PdfExportContext *ctx, PdfExportEntry *entry);
long pagesPopulate(PdfExportContext *ctx, PdfExportEntry *entry);
void pagesClear(PdfExportEntry *entry);
long pagesWrite(PdfExportContext *ctx, PdfExportEntry *entry);
long pagesAdd(PdfExportContext *ctx, uint32_t number);
long resourcesPopulate(PdfExportContext *ctx, PdfExportEntry *entry);
void resourcesClear(PdfExportEntry *entry);
long resourcesWrite(PdfExportContext *ctx, PdfExportEntry *entry);
long resourcesAdd(PdfExportContext *ctx, uint32_t number);
long namesPopulate(PdfExportContext *ctx, PdfExportEntry *entry);
long namesWrite(PdfExportContext *ctx, PdfExportEntry *entry);
long extGStatePopulate(PdfExportContext *ctx, PdfExportEntry *entry);
long extGStateWrite(PdfExportContext *ctx, PdfExportEntry *entry);
int extGStateCompare(PdfExportContext *ctx, const PdfExportEntry *entry, const PdfExportEntry *other);
uint64_t extGStateHash(const PdfExportEntry *entry);
long contentsPopulate(PdfExportContext *ctx, PdfExportEntry *entry);
void contentsClear(PdfExportEntry *entry);
long contentsWrite(PdfExportContext *ctx, PdfExportEntry *entry);
void cmapClear(PdfExportEntry *entry);
void anchorsDestroy(PdfExportAnchorList *anchors);

}  // namespace pdfexport
