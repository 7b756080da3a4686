// Cell geometry: column widths in both units, row heights with their cumulative bottoms, cell bounds, the
// cell under a point, and fitting rows and columns to the measured size of their text.
#include "compacttable/geometry.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cells_internal.h"
#include "compacttable/cellformat.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "font/font_handle.h"
#include "font/font_match.h"
#include "font/font_measure.h"
#include "grid_internal.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "wasp/types.h"

namespace {

using compacttable_internal::MeasureFont;

// A width just short of a whole hundredth of an inch (this much of the hundredth, in 1/65536) rounds up.
constexpr int32_t kHundredthLift = 58982;
// The low 16 bits of v * 100 are a multiple of 4, so dividing (this - fraction) by 100 drops at
// most 98. The lifted value therefore lands on the next whole hundredth or just past it, never one
// short.
constexpr int32_t kHundredthTarget = 65634;

// Guards the stored widths only; columnWidthsFixed may still be null and is tested separately
// where it is read.
bool validColumn(const CompactTable *table, int32_t column) {
  return table != nullptr && table->info != nullptr && table->info->columnWidths != nullptr && column >= 0 &&
         column < table->info->columnCount;
}

bool validRow(const CompactTable *table, int32_t row) {
  return table != nullptr && table->info != nullptr && table->info->rows != nullptr && row >= 0 &&
         row < table->info->rowCount;
}

// Converts a 16.16 inch width to the stored unit, a fraction of the character width. Both
// divisions need characterWidth above zero, which the caller checks. Negative widths become 0,
// wide ones stop at the scaled maximum, and the result is cut to 16 bits rather than wrapping.
uint16_t storedWidthOf(const CompactTable_RowColInfo *info, int64_t inches) {
  int64_t widest = CompactTable_MaxScaledColumnWidth / info->characterWidth;
  int64_t v = std::clamp<int64_t>(inches, 0, widest) * CompactTable_ColumnWidthUnits / info->characterWidth;
  return static_cast<uint16_t>(std::min<int64_t>(v, UINT16_MAX));
}

// The sum of the 16.16 widths of columns from first to before end.
int64_t columnsWidth(const CompactTable_RowColInfo *info, int32_t first, int32_t end) {
  // Columns outside the grid add nothing, so a range that overhangs the last column is simply cut.
  // With first 2 and end 5 the columns 2, 3 and 4 are added.
  int64_t w = 0;
  if (info->columnWidthsFixed == nullptr) return 0;
  for (int32_t c = std::max(first, 0); c < end && c < info->columnCount; c++) w += info->columnWidthsFixed[c];
  return w;
}

// Rows past the end give the bottom of the last row, so a merge area that overhangs the grid ends
// at its edge. A negative row gives the bottom of row 0, not 0, so callers wanting the top of the
// grid must handle that themselves.
int32_t rowBottom(const CompactTable_RowColInfo *info, int32_t row) {
  if (info->rows == nullptr || info->rowCount <= 0) return 0;
  return info->rows[std::clamp(row, 0, info->rowCount - 1)].bottom;
}

// The measuring of one cell with its pieces.
class Measurer {
 public:
  // With a cache from the caller the font stays open from one Measurer to the next; without one
  // the font lives only as long as this object.
  Measurer(WenaxContext *ctx, CompactTable *table, CompactTable_FontCache *cache)
      : ctx_(ctx), table_(table), cache_(cache != nullptr ? cache : &own_) {}
  // Closes only the private cache. A cache passed in still holds an open font afterwards, and its
  // owner must finalise it.
  ~Measurer() { CompactTable_FontCache_finalise(&own_); }
  // A copy would point at the other object's own_ and close the same font handle a second time.
  Measurer(const Measurer &) = delete;
  Measurer &operator=(const Measurer &) = delete;

  // The extent of the text of the cell covering the address, measured set when there was text; an error of
  // the font engine fails the whole measurement.
  long measure(const CompactTable_CellAddress &address, Font_Box *extent, int *lineBreaks, bool *measured) {
    *extent = {0, INT32_MAX, 0, INT32_MIN};
    *lineBreaks = 0;
    *measured = false;
    // An address covered by a merge area resolves to the top left cell of that area. Passing 0 for
    // create keeps the lookup from inserting a cell, which could move the array being walked by
    // the callers.
    const CompactTable_CellData *cell = CompactTable_getCellContainingAddress(table_, &address, 0);
    if (cell == nullptr || cell->text == nullptr) return 0;
    int64_t width = 0;
    bool first = true;
    // The cell heads a chain of pieces with their own fonts. The flag is cleared after the head,
    // so only the head's text gets the extra digit in measureText.
    for (const CompactTable_CellData *p = cell; p != nullptr; p = p->next, first = false) {
      if (p->text == nullptr) continue;
      int32_t breaks = 0;
      // A newline that ends the text opens no further line and is not counted: "a\nb\n" has one
      // break, "a\n" none.
      for (const char16_t *t = p->text; *t != 0; t++)
        if (*t == u'\n' && t[1] != 0) breaks++;
      *lineBreaks += breaks;
      MeasureFont font = fontOf(*p);
      Font_Handle *handle = nullptr;
      long err = open(font, &handle);
      if (err != 0) return err;
      Font_Box box = {};
      err = measureText(handle, font, p->text, first, &box);
      if (err != 0) return err;
      // Pieces share a line, so the heights are merged by minimum and maximum while the widths are
      // added up.
      extent->y0 = std::min(extent->y0, box.y0);
      // Every break adds one more box height below the first line. A box from -12 to 4 with two
      // breaks ends at 4 + 16 * 2 = 36.
      int64_t y1 = int64_t{box.y1} + (int64_t{box.y1} - box.y0) * breaks;
      extent->y1 = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(extent->y1, y1), INT32_MIN, INT32_MAX));
      width += int64_t{box.x1} - box.x0;
    }
    // The extent starts inverted, with y0 at the largest and y1 at the smallest value. If it is
    // still inverted here, measured stays false and the callers leave the cell out.
    if (extent->y0 > extent->y1) return 0;
    extent->x1 = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
    *measured = true;
    return 0;
  }

 private:
  // Builds the font in layers: built-in defaults first, then the style rule of the piece, then a
  // font rule taken from the piece itself or from its XF. The order decides which source has the
  // last word.
  MeasureFont fontOf(const CompactTable_CellData &piece) const {
    MeasureFont font = {nullptr, CompactTable_DefaultTextSize * 72, Font_Attr_Regular, 0};
    const CompactTable_Workbook *wb = table_->workbook;
    compacttable_internal::readRuleFont(compacttable_internal::styleRuleAt(wb, piece.rule), &font);
    const Edr_StyleRule *fontRule = nullptr;
    // The font number of a piece counts from 1. With three fonts, 3 picks fonts[2], while 0 or 4
    // falls through to the font named by the XF record.
    if (wb != nullptr && piece.font >= 1 && piece.font <= wb->fontCount && wb->fonts != nullptr) {
      fontRule = wb->fonts[piece.font - 1];
    } else if (const CompactTable_XF *xf = compacttable_internal::xfRecord(table_, piece.xfIndex)) {
      fontRule = compacttable_internal::fontRuleOfXfFont(wb, xf->font);
    }
    compacttable_internal::readRuleFont(fontRule, &font);
    return font;
  }

  // Returns a handle owned by the cache, valid until another font is opened through the same cache
  // or the cache is finalised. Callers must not close it.
  long open(const MeasureFont &font, Font_Handle **handle) {
    char *family = nullptr;
    // An empty family name is treated like a missing one: family stays null, so both match the
    // same cache entry.
    if (font.family != nullptr && font.family[0] != 0) {
      long err = Uconv_fromUnicode(font.family, &family, Uconv_Utf8, ctx_);
      if (err != 0) return err;
    }
    CompactTable_FontCache *c = cache_;
    // The size is not compared because it is passed to each Font_measureText call; one open handle
    // serves all sizes of a family with the same attributes.
    bool same = c->handle != nullptr && c->attributes == font.attributes &&
                ((c->family == nullptr && family == nullptr) ||
                 (c->family != nullptr && family != nullptr && std::strcmp(c->family, family) == 0));
    if (same) {
      // The cache already holds an equal name, so this fresh copy would leak if it were not
      // released.
      Pal_Mem_free(family);
      *handle = c->handle;
      return 0;
    }
    const char *names[] = {family != nullptr ? family : ""};
    Font_Handle *h = nullptr;
    long err = Font_open(ctx_, names, nullptr, 1, font.attributes, nullptr, &h);
    // A null handle without an error code is turned into an error, so measure never goes on with
    // no font.
    if (err != 0 || h == nullptr) {
      Pal_Mem_free(family);
      return err != 0 ? err : compacttable_err::kNoMemory;
    }
    // The old font is dropped only once the new one is open. A failed open leaves the cache with
    // its previous, still usable entry.
    CompactTable_FontCache_finalise(c);
    c->handle = h;
    // Ownership of the converted name passes to the cache here, which is why this path does not
    // free it.
    c->family = family;
    c->attributes = font.attributes;
    *handle = h;
    return 0;
  }

  // The first piece is measured with one digit more, which leaves room for the caret or a longer number.
  long measureText(Font_Handle *handle, const MeasureFont &font, const char16_t *text, bool first, Font_Box *box) {
    // The bound leaves space for the added digit, so the length still fits the int32_t handed to
    // the font engine.
    size_t n = ustrlen(text);
    if (n > INT32_MAX - 2) return compacttable_err::kBadArgument;
    const char16_t *measured = text;
    char16_t *padded = nullptr;
    if (first) {
      // Two extra units hold the digit and the new terminator. For "12" this allocates 4 units,
      // writes "128" with its terminator and measures 3 characters.
      padded = static_cast<char16_t *>(Pal_Mem_malloc((n + 2) * sizeof(char16_t)));
      if (padded == nullptr) return compacttable_err::kNoMemory;
      ustrcpy(padded, text);
      padded[n] = u'8';
      padded[n + 1] = 0;
      measured = padded;
      n++;
    }
    Font_Decoration decoration = {font.underline, 0, 0};
    uint32_t flags = font.underline != 0 ? Font_Flag_Underline : 0;
    long err = Font_measureText(handle, font.size, flags, &decoration, Font_NoLimit, measured, static_cast<int32_t>(n),
                                0, 0, nullptr, box);
    Pal_Mem_free(padded);
    return err;
  }

  WenaxContext *ctx_;
  CompactTable *table_;
  CompactTable_FontCache own_ = {};
  // Points at own_ or at the caller's cache; open works through this pointer alone.
  CompactTable_FontCache *cache_;
};

// The range of stored cells of a row.
void rowCells(const CompactTable *table, int32_t row, uint32_t *from, uint32_t *to) {
  // No column sorts before INT32_MIN, so the search lands on the first cell of the row whether or
  // not it reports a match. The cells of a row are adjacent in the sorted store, and a row without
  // cells yields an empty range.
  bool found = false;
  *from = compacttable_internal::searchCell(table->cells, CompactTable_CellAddress{row, INT32_MIN}, &found);
  *to = *from;
  while (*to < table->cells->count && table->cells->cells[*to].address.row == row) ++*to;
}

// Unites the vertical extents of the row's cells, derives a target height, and applies it only if
// mode allows that direction of change. Finding nothing to measure, a merged cell or a height that
// already fits counts as success with the row unchanged. An error from the font engine is returned
// before anything is altered.
long fitRow(WenaxContext *ctx, CompactTable *table, int32_t row, CompactTable_FontCache *cache, int32_t mode,
            int onlyWhenWrapped) {
  if (table == nullptr) return compacttable_err::kMissingArgument;
  if (table->workbook == nullptr || table->workbook->styleRules == nullptr || !validRow(table, row))
    return compacttable_err::kBadArgument;
  if (table->cells == nullptr || table->cells->cells == nullptr) return 0;
  Measurer measurer(ctx, table, cache);
  uint32_t from = 0, to = 0;
  rowCells(table, row, &from, &to);
  // Starting inverted makes the first measured cell set both ends, and a row with no measured cell
  // is caught later by lowest >= highest.
  int32_t lowest = INT32_MAX, highest = INT32_MIN;
  bool breaks = false;
  for (uint32_t i = from; i < to; i++) {
    // Measuring may not move cells, but the address is read before each step.
    CompactTable_CellAddress at = table->cells->cells[i].address;
    // One merged cell anywhere in the row stops the fitting of the whole row, since its text is
    // not confined to this row's height.
    if (CompactTable_isMergedCell(table, &table->cells->cells[i])) return 0;
    Font_Box box;
    int lines = 0;
    bool measured = false;
    long err = measurer.measure(at, &box, &lines, &measured);
    if (err != 0) return err;
    if (!measured) continue;
    lowest = std::min(lowest, box.y0);
    highest = std::max(highest, box.y1);
    breaks = breaks || lines > 0;
  }
  if ((onlyWhenWrapped && !breaks) || lowest >= highest) return 0;
  CompactTable_RowColInfo *info = table->info;
  int32_t current = info->rows[row].height;
  int64_t needed = int64_t{highest} - lowest;
  if (needed == current) return 0;
  int32_t target = static_cast<int32_t>(std::clamp<int64_t>(needed, CompactTable_MinCellHeight, INT32_MAX));
  bool grow;
  if (target > current) {
    grow = true;
  } else {
    // A row at the default height is never made smaller, and other rows do not shrink below it.
    if (current == info->defaultRowHeight) return 0;
    target = std::max(target, info->defaultRowHeight);
    // The default can lift the target above the current height, so the direction is worked out
    // again. With a default of 20, a target of 12 turns a row of 50 into a shrink to 20, but a row
    // of 15 into a growth to 20.
    grow = target > current;
  }
  if (target == current) return 0;
  bool apply = grow ? mode == CompactTable_FitGrow || mode == CompactTable_FitBoth
                    : mode == CompactTable_FitShrink || mode == CompactTable_FitBoth;
  // Going through the setter, rather than writing the height directly, keeps the bottoms of the
  // later rows and the total height in step.
  if (apply) CompactTable_setRowHeight(ctx, table, row, target);
  return 0;
}

}  // namespace

// Leaves the cache zeroed, so it can be finalised again or reused for another font. Measurer::open
// relies on this when it swaps fonts.
void CompactTable_FontCache_finalise(CompactTable_FontCache *cache) {
  if (cache == nullptr) return;
  Font_close(cache->handle);
  Pal_Mem_free(cache->family);
  *cache = {};
}

// Takes a 16.16 inch value. The order matters: the stored width is written first, the fixed widths
// and the total are derived from it next, and the column's cells are formatted last against the
// new width. A bad column or character width changes nothing.
void CompactTable_setColwFromInches(WenaxContext *ctx, CompactTable *table, int32_t column, int32_t inches) {
  if (!validColumn(table, column) || table->info->characterWidth <= 0) return;
  table->info->columnWidths[column] = storedWidthOf(table->info, inches);
  CompactTable_setColumnWidths(table);
  compacttable_internal::formatCellCol(ctx, table, column);
}

// Converts the stored width back to 16.16 inches. The column margin that
// CompactTable_setColumnWidths adds is not part of the result, so it can differ from
// columnWidthsFixed.
int32_t CompactTable_getInchesFromColw(const CompactTable *table, int32_t column) {
  if (!validColumn(table, column)) return 0;
  int64_t v = (int64_t{table->info->columnWidths[column]} * table->info->characterWidth) >> 8;
  int64_t fraction = (v * 100) & 0xFFFF;
  // Undoes the loss from truncated divisions. For v = 65530, just under one inch, the fraction is
  // 64936, so (65634 - 64936) / 100 = 6 is added and the result is exactly 65536.
  if (fraction >= kHundredthLift) v += (kHundredthTarget - fraction) / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A table without an info block accepts only 0 by 0. Otherwise the width must lie between two
// character widths and the same upper limit that storedWidthOf clamps to, so an accepted width is
// not cut by that clamp.
int CompactTable_isValidCellSize(const CompactTable *table, int32_t width, int32_t height) {
  if (table == nullptr) return 0;
  const CompactTable_RowColInfo *info = table->info;
  if (info == nullptr) return width == 0 && height == 0;
  if (info->characterWidth <= 0) return 0;
  int64_t narrowest = 2 * int64_t{info->characterWidth};
  int64_t widest = CompactTable_MaxScaledColumnWidth / info->characterWidth;
  return width >= narrowest && width <= widest && height >= CompactTable_MinCellHeight &&
         height <= CompactTable_MaxCellHeight;
}

int32_t CompactTable_getRowHeight(const CompactTable *table, int32_t row) {
  return validRow(table, row) ? table->info->rows[row].height : 0;
}

// Row flags are optional: 0 is returned when the array is absent or the row is out of range, and
// the setter ignores the same cases.
uint16_t CompactTable_getRowFlag(const CompactTable *table, int32_t row) {
  return validRow(table, row) && table->info->rowFlags != nullptr ? table->info->rowFlags[row] : 0;
}

void CompactTable_setRowFlag(CompactTable *table, int32_t row, uint16_t value) {
  if (validRow(table, row) && table->info->rowFlags != nullptr) table->info->rowFlags[row] = value;
}

// Keeps the cumulative bottoms valid by adding the change in height to this row and all rows after
// it. With heights 10, 10, 10 and bottoms 10, 20, 30, setting row 1 to 15 gives bottoms 10, 25, 35
// and a total of 35.
void CompactTable_setRowHeight(WenaxContext *ctx, CompactTable *table, int32_t row, int32_t height) {
  (void)ctx;
  if (!validRow(table, row)) return;
  CompactTable_RowColInfo *info = table->info;
  int64_t delta = int64_t{height} - info->rows[row].height;
  if (delta == 0) return;
  info->rows[row].height = height;
  for (int32_t r = row; r < info->rowCount; r++)
    info->rows[r].bottom =
        static_cast<int32_t>(std::clamp<int64_t>(info->rows[r].bottom + delta, 0, CompactTable_MaxRowBottom));
  info->totalHeight = info->rows[info->rowCount - 1].bottom;
}

// The entry order[i] is the new offset of the row now at first + i. With first 5 and order {2, 0,
// 1}, row 5 moves to 7, row 6 to 5 and row 7 to 6. Only heights and flags move here; the cells are
// not touched.
long CompactTable_reorderRowHeights(WenaxContext *ctx, CompactTable *table, const uint32_t *order, int32_t first,
                                    int32_t count) {
  if (table == nullptr || order == nullptr || table->info == nullptr || table->info->rows == nullptr)
    return compacttable_err::kMissingArgument;
  CompactTable_RowColInfo *info = table->info;
  // A range ending at the last row is a range of the grid.
  if (first < 0 || count <= 0 || int64_t{first} + count > info->rowCount) return compacttable_err::kBadArgument;
  // All entries are checked before the first write, so a bad order leaves the rows as they were.
  // Repeated entries are accepted, and the later one then decides the height.
  for (int32_t i = 0; i < count; i++)
    if (order[i] >= static_cast<uint32_t>(count)) return compacttable_err::kBadArgument;
  auto *heights = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * static_cast<size_t>(count)));
  auto *flags = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * static_cast<size_t>(count)));
  if (heights == nullptr || flags == nullptr) {
    Pal_Mem_free(heights);
    Pal_Mem_free(flags);
    return compacttable_err::kNoMemory;
  }
  // Both values are copied out first because the writes below would otherwise overwrite rows that
  // have not been moved yet.
  for (int32_t i = 0; i < count; i++) {
    heights[i] = info->rows[first + i].height;
    flags[i] = CompactTable_getRowFlag(table, first + i);
  }
  for (int32_t i = 0; i < count; i++) {
    int32_t row = first + static_cast<int32_t>(order[i]);
    CompactTable_setRowHeight(ctx, table, row, heights[i]);
    CompactTable_setRowFlag(table, row, flags[i]);
  }
  Pal_Mem_free(heights);
  Pal_Mem_free(flags);
  // One cache serves all the rows, so rows in the same font do not reopen it. It is finalised
  // below after an error too.
  CompactTable_FontCache cache = {};
  long err = 0;
  // The moved heights are then grown where the text of a row needs more; nothing shrinks. An error
  // ends the fitting but does not undo the new order. Without style rules fitRow would report a
  // bad argument, so it is not called.
  for (int32_t i = 0; i < count && err == 0; i++)
    if (table->workbook != nullptr && table->workbook->styleRules != nullptr)
      err = fitRow(ctx, table, first + i, &cache, CompactTable_FitGrow, 0);
  CompactTable_FontCache_finalise(&cache);
  return err;
}

// Reports the merge area only if its top left cell is stored; otherwise both outputs are the given
// address. CompactTable_getAddressOfCellContainingAddress needs no stored cell. A null address
// leaves the outputs untouched.
void CompactTable_getCellExtent(const CompactTable *table, const CompactTable_CellAddress *address,
                                CompactTable_CellAddress *first, CompactTable_CellAddress *last) {
  if (address == nullptr) return;
  CompactTable_CellAddress a = *address, b = *address;
  const CompactTable_CellData *cell =
      table != nullptr ? CompactTable_getCellContainingAddress(const_cast<CompactTable *>(table), address, 0) : nullptr;
  if (cell != nullptr) {
    a = cell->address;
    b = cell->address;
    // The test comes first because CompactTable_mergedEnd returns CompactTable_NoMergeEnd for a
    // cell outside all merge areas.
    if (CompactTable_isMergedCell(table, cell)) b = CompactTable_mergedEnd(table, cell);
  }
  if (first != nullptr) *first = a;
  if (last != nullptr) *last = b;
}

// Here y grows downwards from the top of the grid, unlike the box of CompactTable_getCellBounds.
// The point is also an output: in a right-to-left table its x is replaced by the mirrored one.
long CompactTable_getCellAtPoint(const CompactTable *table, int32_t point[2], CompactTable_CellAddress *first,
                                 CompactTable_CellAddress *last) {
  if (table == nullptr || point == nullptr || table->info == nullptr) return compacttable_err::kMissingArgument;
  const CompactTable_RowColInfo *info = table->info;
  int64_t x = point[0], y = point[1];
  if (table->rightToLeft) {
    // With a total width of 1000, x = 100 becomes 900. Mirroring comes before the sign check, so a
    // point beyond the total width is rejected there.
    x = int64_t{info->totalWidth} - x;
    point[0] = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  }
  if (x < 0 || y < 0 || info->columnWidthsFixed == nullptr || info->rows == nullptr)
    return compacttable_err::kBadArgument;
  int32_t column = -1;
  int64_t sum = 0;
  for (int32_t c = 0; c < info->columnCount; c++) {
    sum += info->columnWidthsFixed[c];
    // A column owns its left edge but not its right one, and a column of width 0 is never hit.
    // With widths 10, 0, 20 the point x = 10 falls in column 2.
    if (sum > x) {
      column = c;
      break;
    }
  }
  int32_t row = -1;
  for (int32_t r = 0; r < info->rowCount; r++) {
    if (info->rows[r].bottom > y) {
      row = r;
      break;
    }
  }
  if (column < 0 || row < 0) return compacttable_err::kBadArgument;
  CompactTable_CellAddress at = {row, column};
  CompactTable_getCellExtent(table, &at, first, last);
  return 0;
}

// Works from the merge area around the address, so any covered address gives the box of the whole
// area. Note that column comes before row in the parameters and in range.
long CompactTable_getCellBounds(const CompactTable *table, int32_t column, int32_t row, int32_t range[4],
                                BoundingBox *box) {
  if (table == nullptr || box == nullptr || table->info == nullptr) return compacttable_err::kMissingArgument;
  const CompactTable_RowColInfo *info = table->info;
  CompactTable_CellAddress at = {row, column}, first = at, last = at;
  CompactTable_getAddressOfCellContainingAddress(table, &at, &first, &last);
  int64_t x0 = columnsWidth(info, 0, first.column);
  int64_t x1 = x0 + columnsWidth(info, first.column, last.column + 1);
  if (table->rightToLeft) {
    int64_t total = info->totalWidth;
    // Mirroring swaps the edges so that x0 stays the smaller one: in a width of 100, a cell from
    // 20 to 50 becomes 50 to 80.
    int64_t m0 = total - x1, m1 = total - x0;
    x0 = m0;
    x1 = m1;
  }
  box->x0 = static_cast<int32_t>(std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX));
  box->x1 = static_cast<int32_t>(std::clamp<int64_t>(x1, INT32_MIN, INT32_MAX));
  // In this box y grows upwards and the top of the grid is 0, so rows lie at negative y and y0 is
  // the lower edge.
  box->y0 = -rowBottom(info, last.row);
  // Row 0 needs its own case because rowBottom would clamp row -1 to row 0 and return that row's
  // bottom.
  box->y1 = first.row <= 0 ? 0 : -rowBottom(info, first.row - 1);
  if (range != nullptr) {
    range[0] = first.column;
    range[1] = first.row;
    range[2] = last.column;
    range[3] = last.row;
  }
  return 0;
}

long CompactTable_resizeRowToFitContent(WenaxContext *ctx, CompactTable *table, int32_t row,
                                        CompactTable_FontCache *cache, int32_t mode, int onlyWhenWrapped) {
  return fitRow(ctx, table, row, cache, mode, onlyWhenWrapped);
}

// Formats the column at full width, takes the widest measured text, and widens the column if it is
// narrower. It never narrows a column, whatever the mode, and CompactTable_FitShrink ends without
// a width change.
long CompactTable_resizeColumnToFitContent(WenaxContext *ctx, CompactTable *table, int32_t column, int32_t mode) {
  if (table == nullptr) return compacttable_err::kMissingArgument;
  if (table->workbook == nullptr || table->workbook->styleRules == nullptr || !validColumn(table, column))
    return compacttable_err::kBadArgument;
  CompactTable_RowColInfo *info = table->info;
  // Numbers are formatted at full width for measuring, not shortened for a narrow column.
  uint16_t saved = info->columnWidths[column];
  info->columnWidths[column] = CompactTable_FitColumnWidth;
  long err = compacttable_internal::formatCellCol(ctx, table, column);
  // Restored before the error is looked at, so a failed format cannot leave the temporary width
  // behind.
  info->columnWidths[column] = saved;
  if (err != 0) return err;
  int64_t widest = CompactTable_MinFittedWidth;
  if (table->cells != nullptr && table->cells->cells != nullptr) {
    Measurer measurer(ctx, table, nullptr);
    // The store is sorted by row first, so the cells of one column are scattered and the whole
    // store has to be scanned.
    for (uint32_t i = 0; i < table->cells->count; i++) {
      const CompactTable_CellData &cell = table->cells->cells[i];
      if (cell.address.column != column) continue;
      if (CompactTable_isMergedCell(table, &cell)) return 0;
      Font_Box box;
      int lines = 0;
      bool measured = false;
      err = measurer.measure(cell.address, &box, &lines, &measured);
      if (err != 0) return err;
      if (measured) widest = std::max<int64_t>(widest, int64_t{box.x1} - box.x0);
    }
  }
  if (mode == CompactTable_FitShrink || info->characterWidth <= 0) return 0;
  if (CompactTable_getInchesFromColw(table, column) >= widest) return 0;
  // The setter also recomputes the fixed widths and formats the cells again, this time for the
  // width they will really have.
  CompactTable_setColwFromInches(ctx, table, column, static_cast<int32_t>(std::min<int64_t>(widest, INT32_MAX)));
  return 0;
}

// Only grows rows, and only those whose text holds a line break. A table without an info block has
// no rows to fit and counts as success; the first error stops the loop.
long CompactTable_resizeRowsToFitContent(WenaxContext *ctx, CompactTable *table) {
  if (table == nullptr) return compacttable_err::kMissingArgument;
  if (table->info == nullptr) return 0;
  CompactTable_FontCache cache = {};
  long err = 0;
  for (int32_t r = 0; r < table->info->rowCount && err == 0; r++)
    err = fitRow(ctx, table, r, &cache, CompactTable_FitGrow, 1);
  CompactTable_FontCache_finalise(&cache);
  return err;
}

long CompactTable_resizeCellForStyle(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                     const char16_t *style) {
  if (table == nullptr || address == nullptr) return compacttable_err::kMissingArgument;
  const CompactTable_CellData *cell = CompactTable_getCellContainingAddress(table, address, 0);
  long err = 0;
  // The row is refitted only when the style text mentions a font size, and may shrink as well as
  // grow. A merged cell is left out here, as fitRow would not change its row anyway.
  if (cell != nullptr && !CompactTable_isMergedCell(table, cell) && style != nullptr &&
      ustrstrchar(style, "font-size") != nullptr)
    err = fitRow(ctx, table, cell->address.row, nullptr, CompactTable_FitBoth, 0);
  if (err != 0) return err;
  const CompactTable_CellFormat *entry = CompactTable_findCellFormat(table->cellFormats, address);
  // Only integers and doubles lead to a wider column; other kinds keep the width they have.
  if (entry != nullptr && (entry->kind == CompactTable_Value_Integer || entry->kind == CompactTable_Value_Double))
    err = CompactTable_resizeColumnToFitContent(ctx, table, static_cast<int32_t>(entry->column), CompactTable_FitBoth);
  return err;
}
