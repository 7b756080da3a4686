// Cell fills: the fill that applies to a cell, the one colour it is drawn in, the walk over a sheet's filled
// cells and the colours a sheet's fills use.
#include <algorithm>
#include <cstdlib>

#include "cells_internal.h"
#include "compacttable/cellvalues.h"
#include "compacttable/fill.h"
#include "compacttable/grid.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "edr/style.h"
#include "grid_internal.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

using compacttable_internal::resolveColour;

// The walk asks whether the worker is to stop once every so many cells.
constexpr uint32_t kShutdownPoll = 256;
// Four levels for each of red, green and blue give 4 * 4 * 4 = 64 bins; the index arithmetic in
// Bins depends on this product.
constexpr int kBinCount = 64;
constexpr uint8_t kLevels[4] = {0x00, 0x80, 0xD0, 0xFF};

// Colours are packed with red in the lowest byte and alpha in the highest: 0xFF0000FF is opaque
// red.
uint32_t red(uint32_t c) { return c & 0xFF; }
uint32_t green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t blue(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t alpha(uint32_t c) { return c >> 24; }
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

// Patterns above solid draw in two colours, so callers then look at the background too.
bool isHatch(uint32_t pattern) { return pattern > CompactTable_Pattern_Solid; }

CompactTable_FillInfo fillOfXf(const CompactTable_CellAddress &at, const CompactTable_XF &xf) {
  return {at, nullptr, xf.rgbBack, xf.rgbFore, static_cast<uint32_t>(xf.fls), xf.icvBack, xf.icvFore};
}

// The fill of the address whose XF is given: the XF's pattern, else a table style's.
bool fillAt(CompactTable *table, const CompactTable_CellAddress &at, uint16_t xfi, CompactTable_FillInfo *fill) {
  const CompactTable_XF *xf = compacttable_internal::xfRecord(table, xfi);
  if (xf != nullptr && xf->fls != 0) {
    *fill = fillOfXf(at, *xf);
    return true;
  }
  return CompactTable_Tbl_getFill(table, &at, fill) != 0;
}

// The cut-offs lie between the entries of kLevels, so each entry falls into its own level: 0x80
// (128) gives 1, 0xD0 (208) gives 2.
int level(uint32_t v) {
  if (v > 240) return 3;
  if (v > 176) return 2;
  if (v >= 65) return 1;
  return 0;
}

// Gathers similar colours: best is the added colour nearest to representative, so a colour really
// in use is handed out and not the rounded one.
struct Bin {
  uint32_t representative;
  uint32_t best;
  int32_t bestDistance;
  uint32_t weight;
};

class Bins {
 public:
  Bins() {
    // The index holds two bits per channel, red highest: 27 is 01 10 11, so red 0x80, green 0xD0,
    // blue 0xFF. add() must compute the same index.
    for (int i = 0; i < kBinCount; i++)
      bins_[i] = {rgba(kLevels[i >> 4], kLevels[(i >> 2) & 3], kLevels[i & 3], 0xFF), 0, INT32_MAX, 0};
  }
  void add(uint32_t colour, uint64_t weight) {
    Bin &b = bins_[level(red(colour)) * 16 + level(green(colour)) * 4 + level(blue(colour))];
    // The sum is made in 64 bits and capped, so that large merged ranges cannot wrap a heavy bin
    // round to a light one.
    uint64_t w = uint64_t{b.weight} + weight;
    b.weight = w > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(w);
    int32_t d = std::abs(static_cast<int32_t>(red(colour)) - static_cast<int32_t>(red(b.representative))) +
                std::abs(static_cast<int32_t>(green(colour)) - static_cast<int32_t>(green(b.representative))) +
                std::abs(static_cast<int32_t>(blue(colour)) - static_cast<int32_t>(blue(b.representative)));
    // The comparison is strict, so of two equally near colours the one added first stays.
    if (d < b.bestDistance) {
      b.bestDistance = d;
      b.best = colour;
    }
  }
  // Heaviest first, ties by colour value; only bins that were given a colour.
  int32_t sorted(const Bin **out) const {
    int32_t n = 0;
    // The caller's array needs room for kBinCount pointers. They point into this object, so they
    // must not outlive it, and a later add() can make their order stale.
    for (const Bin &b : bins_)
      if (b.weight > 0) out[n++] = &b;
    std::stable_sort(out, out + n, [](const Bin *a, const Bin *b) {
      if (a->weight != b->weight) return a->weight > b->weight;
      return a->best < b->best;
    });
    return n;
  }

 private:
  Bin bins_[kBinCount];
};

// The colours of one fill as drawn.
uint32_t foregroundOf(const CompactTable *table, const CompactTable_FillInfo &f) {
  return resolveColour(table->workbook, f.foregroundIndex, f.foreground);
}
uint32_t backgroundOf(const CompactTable *table, const CompactTable_FillInfo &f) {
  return resolveColour(table->workbook, f.backgroundIndex, f.background);
}

bool sameColour(uint32_t a, uint32_t b) {
  Edr_Style_Color x = {static_cast<uint8_t>(red(a)), static_cast<uint8_t>(green(a)), static_cast<uint8_t>(blue(a)),
                       static_cast<uint8_t>(alpha(a))};
  Edr_Style_Color y = {static_cast<uint8_t>(red(b)), static_cast<uint8_t>(green(b)), static_cast<uint8_t>(blue(b)),
                       static_cast<uint8_t>(alpha(b))};
  return Edr_Style_Color_equal(&x, &y) != 0;
}

// State handed through the walk's data pointer to collect(); bins selects which of the two passes
// runs.
struct Collect {
  CompactTable *table;
  uint32_t *colours;
  int32_t max;
  int32_t count;
  bool overflow;
  Bins *bins;  // the weighted pass; null for the distinct one
};

bool present(const Collect &c, uint32_t colour) {
  for (int32_t i = 0; i < c.count; i++)
    if (c.colours[i] == colour) return true;
  return false;
}

long distinctColour(Collect &c, uint32_t colour, int *stop) {
  if (present(c, colour)) return 0;
  // One colour too many discards the list and ends the walk; the caller then starts again with
  // bins. With max 2, a third distinct colour does this, while exactly two do not.
  if (c.count >= c.max) {
    c.count = 0;
    c.overflow = true;
    *stop = 1;
    return 0;
  }
  c.colours[c.count++] = colour;
  return 0;
}

long collect(const CompactTable_FillInfo *fill, void *data, int *stop) {
  auto &c = *static_cast<Collect *>(data);
  uint32_t fg = foregroundOf(c.table, *fill);
  if (c.bins != nullptr) {
    // A merged range arrives once but weighs as many cells as it covers: rows 2 to 4 and columns 1
    // to 2 give 3 * 2 = 6.
    uint64_t weight = 1;
    if (fill->last != nullptr)
      weight = (uint64_t(int64_t{fill->last->row} - fill->first.row + 1)) *
               (uint64_t(int64_t{fill->last->column} - fill->first.column + 1));
    c.bins->add(fg, weight);
    if (isHatch(fill->pattern)) c.bins->add(backgroundOf(c.table, *fill), weight);
    return 0;
  }
  distinctColour(c, fg, stop);
  // After an overflow the list has been emptied, so the background must not be put into it.
  if (!*stop && isHatch(fill->pattern)) distinctColour(c, backgroundOf(c.table, *fill), stop);
  return 0;
}

}  // namespace

int CompactTable_getCellFillColour(CompactTable *table, const CompactTable_CellAddress *address,
                                   CompactTable_FillInfo *fill) {
  if (table == nullptr || address == nullptr || fill == nullptr) return 0;
  uint16_t xfi = CompactTable_getXfForCellAddress(table, address, nullptr);
  const CompactTable_XF *xf = compacttable_internal::xfRecord(table, xfi);
  if (xf != nullptr) {
    *fill = fillOfXf(*address, *xf);
    // An XF without a pattern still leaves its values in *fill before the table style is asked.
    if (xf->fls != 0) return 1;
  }
  return CompactTable_Tbl_getFill(table, address, fill);
}

long CompactTable_setCellFillColour(CompactTable *table, const CompactTable_FillInfo *fill) {
  if (table == nullptr || fill == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, &fill->first, 1);
  if (cell == nullptr) return compacttable_err::kNoMemory;
  return CompactTable_setCellXF(cell, nullptr, fill, table, nullptr);
}

uint32_t CompactTable_Fill_getRgb(const CompactTable *table, const CompactTable_FillInfo *fill) {
  if (table == nullptr || fill == nullptr) {
    Edr_Style_Color c = {};
    Edr_Style_setStandardColor(&c, kEdrStyle_StandardColorTransparent);
    return rgba(c.r, c.g, c.b, c.a);
  }
  // A hatch is drawn as one colour halfway between its two: red 255 over red 0 gives 127.
  uint32_t fg = foregroundOf(table, *fill);
  if (!isHatch(fill->pattern)) return fg;
  uint32_t bg = backgroundOf(table, *fill);
  return rgba((red(fg) + red(bg)) / 2, (green(fg) + green(bg)) / 2, (blue(fg) + blue(bg)) / 2,
              (alpha(fg) + alpha(bg)) / 4);
}

long CompactTable_foreachFill(CompactTable *table, CompactTable_FillCallback callback, void *data) {
  if (table == nullptr || callback == nullptr) return compacttable_err::kMissingArgument;
  const CompactTable_CellStore *store = table->cells;
  const CompactTable_RowColInfo *info = table->info;
  if (store == nullptr || store->cells == nullptr || store->count == 0 || info == nullptr || info->rows == nullptr)
    return 0;
  int32_t rows = info->rowCount;
  if (info->usedRows > 0) rows = std::min(rows, info->usedRows);
  // The cursor into the stored cells moves forward only. This needs the store sorted by address,
  // in the row by row order of the walk.
  uint32_t next = 0;
  uint64_t visited = 0;
  for (int32_t row = 0; row < rows; row++) {
    int32_t extent = row == 0 ? info->columnCount : info->rows[row].fillExtent;
    if (extent <= 0) continue;
    extent = std::min(extent, info->columnCount);
    for (int32_t column = 0; column < extent; column++) {
      if (++visited % kShutdownPoll == 0) {
        long stop = Pal_Thread_testShutdown();
        if (stop != 0) return stop;
      }
      CompactTable_CellAddress at = {row, column};
      while (next < store->count && compacttable_internal::compareAddress(store->cells[next].address, at) < 0) next++;
      // An address without a stored cell can still be filled, through its default XF.
      uint16_t xfi = next < store->count && compacttable_internal::compareAddress(store->cells[next].address, at) == 0
                         ? store->cells[next].xfIndex
                         : CompactTable_getDefaultXfForCellAddress(table, &at);
      const CompactTable_MergeArea *area = compacttable_internal::mergeAreaAt(table, at);
      CompactTable_CellAddress last = {};
      if (area != nullptr) {
        // A merged range is reported once, from its top left cell; its other cells are skipped.
        // This is worked out before column jumps to the range's end.
        bool first = area->firstRow == row && area->firstColumn == column;
        int32_t lastColumn = std::max(area->lastColumn, column);
        // The range's other columns on this row are its own; a range wider than the extent widens the walk.
        extent = std::max(extent, std::min(lastColumn + 1, info->columnCount));
        column = lastColumn;
        if (!first) continue;
        last = {area->lastRow, area->lastColumn};
      }
      CompactTable_FillInfo fill = {};
      if (!fillAt(table, at, xfi, &fill)) continue;
      // The position is set after the lookup, which fills the whole structure. last points to a
      // local, so a callback must copy it to keep it.
      fill.first = at;
      fill.last = area != nullptr ? &last : nullptr;
      int stop = 0;
      long result = callback(&fill, data, &stop);
      // A callback's error goes back to the caller, while a stop request ends the walk as a
      // success.
      if (result != 0) return result;
      if (stop) return 0;
    }
  }
  return 0;
}

// On success the caller owns *colours, allocated with Pal_Mem_calloc. A max of zero or less
// succeeds with null and a count of 0.
long CompactTable_getFillColours(CompactTable *table, uint32_t **colours, int32_t max, int32_t *count) {
  if (colours == nullptr || count == nullptr) return compacttable_err::kMissingArgument;
  *colours = nullptr;
  *count = 0;
  if (table == nullptr) return compacttable_err::kMissingArgument;
  if (max <= 0) return 0;
  auto *out = static_cast<uint32_t *>(Pal_Mem_calloc(static_cast<size_t>(max), sizeof(uint32_t)));
  if (out == nullptr) return compacttable_err::kNoMemory;
  Collect c = {table, out, max, 0, false, nullptr};
  long err = CompactTable_foreachFill(table, collect, &c);
  // A list of exactly max colours is finished. After an overflow count is 0, so this branch is
  // taken as well.
  if (err == 0 && c.count < max) {
    Bins bins;
    const Bin *order[kBinCount];
    bool fromDistinct = !c.overflow;
    if (c.overflow) {
      c.bins = &bins;
      err = CompactTable_foreachFill(table, collect, &c);
      int32_t n = bins.sorted(order);
      for (int32_t i = 0; i < n && c.count < max; i++) out[c.count++] = order[i]->best;
    }
    // Space left over is padded from the palette. The colours found are binned too, so both are
    // ranked together.
    if (err == 0 && c.count < max) {
      if (fromDistinct)
        for (int32_t i = 0; i < c.count; i++) bins.add(out[i], 1);
      const CompactTable_Workbook *wb = table->workbook;
      for (int i = 0; wb != nullptr && i < CompactTable_PaletteSize; i++)
        if (wb->palette[i] != CompactTable_PaletteUnset) bins.add(wb->palette[i], 1);
      int32_t n = bins.sorted(order);
      for (int32_t i = 0; i < n && c.count < max; i++) {
        bool seen = false;
        // A palette colour can become the best of a bin already written out, so the colours
        // themselves are compared, not the bins.
        for (int32_t k = 0; k < c.count && !seen; k++) seen = sameColour(out[k], order[i]->best);
        if (!seen) out[c.count++] = order[i]->best;
      }
    }
  }
  if (err != 0) {
    Pal_Mem_free(out);
    return err;
  }
  *colours = out;
  *count = c.count;
  return 0;
}
