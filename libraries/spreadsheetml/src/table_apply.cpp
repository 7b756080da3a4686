// The application of a table style and of a table's own formats to the sheet: border lines into the grid's
// line lists, font properties gathered per cell and merged into the cells' fonts at the end. Fills stay with
// the grid, which draws them from the registered style.
#include "spreadsheetml/tables.h"

#include "spreadsheetml/pivot.h"
#include "spreadsheetml/sheet.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/stylesheet.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/utils.h"
#include "worksheet_internal.h"

#include "compacttable/borderlines.h"
#include "compacttable/grid.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"

#include <algorithm>
#include <cstring>

namespace {

// A slot holding kNone says nothing about its edge, and changeLine passes over it. A style of 0 is
// treated apart: it still reaches the rules for explicit formats.
constexpr uint32_t kNone = Ssml_LineStyle_None;
// Border edges of a record and of an XF.
constexpr int32_t kBottom = 0, kTop = 1, kLeft = 2, kRight = 3;

// Null stands for a sheet that is missing or not a grid. applyBorders then ends without an error,
// and cellsOf turns the null into an empty list.
CompactTable *gridOf(Ssml_Translate_Context *ctx) {
  CompactTable_Worksheet *sheet = ctx->currentSheet;
  if (sheet == nullptr || sheet->kind != CompactTable_Sheet_Grid) return nullptr;
  return sheet->content.table;
}

// The grid's cells as the searches over a sheet's cell list see them.
Ssml_CellList cellsOf(const CompactTable *grid) {
  // The list borrows the grid's cell array, so a pointer found through it writes to the grid
  // itself. Count and array are read once: a list taken before cells are added would be stale.
  Ssml_CellList list{};
  if (grid != nullptr && grid->cells != nullptr) {
    list.count = grid->cells->count;
    list.cells = grid->cells->cells;
    list.capacity = grid->cells->capacity;
  }
  return list;
}

CompactTable_CellData *cellAt(Ssml_Translate_Context *ctx, const Ssml_CellList &cells, int64_t row, int64_t column) {
  if (row < 0 || column < 0 || row > INT32_MAX || column > INT32_MAX) return nullptr;
  uint32_t index = 0;
  if (!Ssml_Utils_cellExists(ctx->engine, &cells, static_cast<uint32_t>(column), static_cast<uint32_t>(row), &index))
    return nullptr;
  return &cells.cells[index];
}

const CompactTable_XF *xfAt(Ssml_Translate_Context *ctx, uint32_t index) {
  CompactTable_Workbook *wb = ctx->workbook;
  return wb != nullptr && index < wb->xfCount ? &wb->xfs[index] : nullptr;
}

// The line style of one edge of the cell's format: its own XF, else its row's or its column's format, else
// none.
uint32_t edgeOf(Ssml_Translate_Context *ctx, const Ssml_CellList &cells, int64_t row, int64_t column, int32_t edge) {
  // The check has to come before the casts below: ownEdge asks for row - 1 and column - 1, and -1
  // cast to uint32_t would become 4294967295.
  if (row < 0 || column < 0 || row > INT32_MAX || column > INT32_MAX) return kNone;
  const CompactTable_XF *xf = nullptr;
  // An existing cell is judged by its own XF alone: if that has no line on the edge, or its index
  // is out of range, the row's and column's formats are not consulted.
  if (const CompactTable_CellData *cell = cellAt(ctx, cells, row, column); cell != nullptr) {
    xf = xfAt(ctx, cell->xfIndex);
  } else {
    uint16_t style = 0;
    // The row is asked first and || stops there when it has a format, so the row's style wins
    // where a formatted row and a formatted column cross.
    if (Ssml_Utils_rowHasCustomFormat(ctx->engine, ctx->sheet, static_cast<uint32_t>(row), &style, nullptr) != 0 ||
        Ssml_Utils_columnHasCustomFormat(ctx->engine, ctx->sheet, static_cast<uint32_t>(column), &style) != 0)
      xf = xfAt(ctx, style);
  }
  return xf != nullptr ? static_cast<uint32_t>(xf->borderStyle[edge]) : kNone;
}

// The cell's own style of the edge; a side without a line takes its neighbour's facing side.
uint32_t ownEdge(Ssml_Translate_Context *ctx, const Ssml_CellList &cells, int64_t row, int64_t column, int32_t edge) {
  // Neighbouring cells share the line between them. A cell in row 5 without a top line takes the
  // bottom line of row 4; in row 0 the neighbour is row -1, for which edgeOf answers kNone.
  uint32_t style = edgeOf(ctx, cells, row, column, edge);
  if (style != kNone) return style;
  switch (edge) {
    case kTop:
      return edgeOf(ctx, cells, row - 1, column, kBottom);
    case kBottom:
      return edgeOf(ctx, cells, row + 1, column, kTop);
    case kLeft:
      return edgeOf(ctx, cells, row, column - 1, kRight);
    default:
      return edgeOf(ctx, cells, row, column + 1, kLeft);
  }
}

bool showsGridLines(const Ssml_Translate_Context *ctx) {
  return ctx->sheet != nullptr && (ctx->sheet->viewFlags & ssml_ws::kViewGridLines) != 0;
}

const Ssml_Border *outerOf(const CompactTable_Dxf *dxf) {
  const auto *b = dxf != nullptr ? static_cast<const Ssml_DxfBorder *>(dxf->border) : nullptr;
  return b != nullptr ? &b->outer : nullptr;
}
// Without hasInner the inner record may never have been initialised, as in makeBorder, where it
// stays zeroed. Its zero styles would then be read as real ones instead of as kNone.
const Ssml_Border *innerOf(const CompactTable_Dxf *dxf) {
  const auto *b = dxf != nullptr ? static_cast<const Ssml_DxfBorder *>(dxf->border) : nullptr;
  return b != nullptr && b->hasInner ? &b->inner : nullptr;
}

// Merges the properties of the format's font that the override does not specify yet.
void mergeOverride(Excel_Font *o, const Excel_Font *f) {
  using namespace ssml_font;
  // Each property has a bit that says it is specified, and the first format to specify it wins.
  // Formats must therefore arrive with the strongest first, which is why processTableStyles walks
  // the element kinds downwards.
  auto take = [&](uint16_t set) { return (f->options & set) != 0 && (o->options & set) == 0; };
  if (take(kWeightSet)) {
    o->weight = f->weight;
    o->options |= kWeightSet;
  }
  if (take(kUnderlineSet)) {
    o->underline = f->underline;
    o->options |= kUnderlineSet;
  }
  // Italic is a value bit beside a set bit in the same word. A format that says "not italic" is
  // recorded too, and so stops a later one from turning italic on; strike works the same way.
  if (take(kItalicSet)) o->options = static_cast<uint16_t>((o->options & ~kItalic) | (f->options & kItalic) | kItalicSet);
  if (take(kStrikeSet)) o->options = static_cast<uint16_t>((o->options & ~kStrike) | (f->options & kStrike) | kStrikeSet);
  if (take(kHeightSet)) {
    o->height = f->height;
    o->options |= kHeightSet;
  }
  if (take(kEscapementSet)) {
    o->escapement = f->escapement;
    o->options |= kEscapementSet;
  }
  // Colour departs from first come, first served: an automatic colour replaces one taken earlier.
  // Once it is in place, a later colour that is not automatic changes nothing.
  if ((f->options & kColourSet) != 0 && ((o->options & kColourSet) == 0 || (f->options & kAutoColour) != 0)) {
    o->colourIndex = f->colourIndex;
    o->directColour = f->directColour;
    o->options = static_cast<uint16_t>((o->options & ~kAutoColour) | (f->options & kAutoColour) | kColourSet);
  }
}

// The direct colour counts only under the index SSheet_Icv_Direct; otherwise the palette decides,
// or default colour 0 if it has no entry. The mask drops the top byte, so 0xFF000000 is black too.
bool isBlack(const Ssml_Translate_Context *ctx, const Excel_Font *font) {
  uint32_t rgb = font->directColour;
  if (font->colourIndex != SSheet_Icv_Direct) {
    const uint32_t *palette = ctx->workbook != nullptr ? ctx->workbook->palette : nullptr;
    const uint32_t *found = palette != nullptr ? SSheet_Palette_getColour(palette, font->colourIndex) : nullptr;
    rgb = found != nullptr ? *found : SSheet_Palette_getDefaultColour(0);
  }
  return (rgb & 0x00FFFFFFu) == 0;
}

// A copy of the font with its name stored after it, as the styles part's fonts are; null out of memory.
Excel_Font *copyFont(const Excel_Font *font) {
  // The terminator is counted in: a name of 5 characters takes 6 units, 12 bytes, behind the
  // struct.
  size_t n = font->name != nullptr ? ustrlen(font->name) : 0;
  size_t bytes = sizeof(Excel_Font) + (font->name != nullptr ? (n + 1) * sizeof(char16_t) : 0);
  auto *copy = static_cast<Excel_Font *>(Pal_Mem_malloc(bytes));
  if (copy == nullptr) return nullptr;
  *copy = *font;
  // The struct copy brought along the original's name pointer, which must not stay, or the copy
  // would depend on the original's lifetime. Struct and name form one block, so a single
  // Pal_Mem_free releases both.
  copy->name = nullptr;
  if (font->name != nullptr) {
    copy->name = reinterpret_cast<char16_t *>(copy + 1);
    std::memcpy(copy->name, font->name, (n + 1) * sizeof(char16_t));
  }
  return copy;
}

// Merges the override into a copy of the cell's font; true when anything changed.
bool mergeIntoCell(Ssml_Translate_Context *ctx, const CompactTable_XF *xf, const Excel_Font *o, Excel_Font *font) {
  using namespace ssml_font;
  bool changed = false;
  // A bold cell font keeps its weight whatever the override says, so a table format cannot make it
  // lighter.
  if ((o->options & kWeightSet) != 0 && font->weight != kWeightBold && font->weight != o->weight) {
    font->weight = o->weight;
    changed = true;
  }
  // An underline is added where there is none; an existing one is neither removed nor exchanged
  // for another kind.
  if ((o->options & kUnderlineSet) != 0 && font->underline == 0 && o->underline != 0) {
    font->underline = o->underline;
    changed = true;
  }
  // Italic and strike can be switched on here but not off. The override is read with the ssml_font
  // bits and the cell's font with the Excel_Font bits.
  if ((o->options & kItalicSet) != 0 && (o->options & kItalic) != 0 && (font->options & Excel_Font_Italic) == 0) {
    font->options |= Excel_Font_Italic;
    changed = true;
  }
  if ((o->options & kStrikeSet) != 0 && (o->options & kStrike) != 0 && (font->options & Excel_Font_StrikeOut) == 0) {
    font->options |= Excel_Font_StrikeOut;
    changed = true;
  }
  if ((o->options & kColourSet) != 0) {
    // A cell whose format gives its font a colour of its own other than black keeps it.
    bool own = xf != nullptr && (xf->grbit2 & 0x80) != 0 && (font->options & kColourSet) != 0 &&
               (o->options & kAutoColour) == 0 && !isBlack(ctx, font);
    // An override marked kAutoColour makes own false and so replaces even a cell's own colour.
    // Comparing both fields first avoids registering a new font that would look the same.
    if (!own && (font->colourIndex != o->colourIndex || font->directColour != o->directColour)) {
      font->colourIndex = o->colourIndex;
      font->directColour = o->directColour;
      changed = true;
    }
  }
  if ((o->options & kHeightSet) != 0 && font->height != o->height) {
    font->height = o->height;
    changed = true;
  }
  if ((o->options & kEscapementSet) != 0 && font->escapement != o->escapement) {
    font->escapement = o->escapement;
    changed = true;
  }
  return changed;
}

// Stripes over positions 0 to count - 1 (where a stripe may start): the first covers size positions from
// start, then other are skipped, and so on; no stripe reaches past position limit. Calls apply(from, to).
template <typename Apply>
long stripes(int64_t count, int64_t limit, int64_t start, int64_t size, int64_t other, Apply apply) {
  // A stripe of no positions would never move on.
  size = std::max<int64_t>(size, 1);
  other = std::max<int64_t>(other, 1);
  // With 5 columns and stripes of 2 and 1, the first stripe starts at 0 and covers 0 to 1 and 3 to
  // 4. The second starts at 2 and covers 2 alone, since its next start, 5, is past the end.
  for (int64_t p = start; p < count; p += size + other) {
    long err = apply(p, std::min(p + size - 1, limit));
    if (err != 0) return err;
  }
  return 0;
}

// A style without the element gets 1, so one that defines just the first stripe still leaves a row
// or column free between its stripes.
uint32_t sizeOf(const Ssml_TableStyleElement *elements, uint32_t count, uint32_t type) {
  for (uint32_t i = 0; i < count; i++)
    if (elements[i].type == type) return std::max<uint32_t>(elements[i].size, 1);
  return 1;
}

}  // namespace

// Decides whether one edge of one cell puts down a line. cellStyle is what ownEdge found on that
// edge, d the fallback style chosen in applyBorders, and position the column along a row line or
// the row along a column line.
long changeLine(const Ssml_Border *record, CompactTable_BorderLine *line, int32_t slot, uint32_t cellStyle, uint32_t d,
                int32_t position, int explicitFormat, int tableBorder, int builtIn) {
  // Callers lean on this check: a format without inside lines passes a null record, and an index
  // past the grid's line lists a null line. Both mean there is nothing to do.
  if (record == nullptr || line == nullptr || slot < 0 || slot >= Ssml_BorderEdges) return 0;
  uint32_t style = record->styles[slot];
  if (style == kNone) return 0;
  uint32_t colour = record->colours[slot];
  if (!explicitFormat)
    return Ssml_Worksheet_putLine(line, position, static_cast<int32_t>(style), colour, 1, static_cast<int32_t>(d));
  // A table's own format gives way to the cell: a header border is dropped where the cell already
  // has a line, and also when the table's style is built in. The outline given by tableBorder
  // skips both tests.
  if (!tableBorder && !(cellStyle == kNone && !builtIn)) return 0;
  if (style != 0) return Ssml_Worksheet_putLine(line, position, static_cast<int32_t>(style), colour, 0, 0);
  // Style 0 in a table border leaves the line alone. In other explicit formats it places d in the
  // grid colour, which is kNone while the sheet shows its grid lines and 0 otherwise.
  if (tableBorder) return 0;
  return Ssml_Worksheet_putLine(line, position, static_cast<int32_t>(d), SSheet_Palette_getDefaultColour(Ssml_Sheet_GridColour),
                                0, 0);
}

long applyBorders(Ssml_Translate_Context *ctx, const Ssml_Border *outer, const Ssml_Border *inner,
                  const Ssml_TableRange &range, int explicitFormat, int tableBorder) {
  if (outer == nullptr && inner == nullptr) return 0;
  if (ctx == nullptr || ctx->table == nullptr) return Ssml_Err_BadArgument;
  CompactTable *grid = gridOf(ctx);
  if (grid == nullptr || grid->borderLines == nullptr) return 0;
  const Ssml_Table *t = ctx->table;
  const int builtIn = t->builtInStyle != 0;
  // A pivot table with a built-in style gets 0 even while the sheet shows its grid lines.
  const uint32_t d = showsGridLines(ctx) && !(t->pivot != nullptr && builtIn) ? kNone : 0;
  CompactTable_BorderLines *lines = grid->borderLines;
  auto rowLine = [&](int64_t i) { return i < lines->rowLineCount ? &lines->rowLines[i] : nullptr; };
  auto columnLine = [&](int64_t i) { return i < lines->columnLineCount ? &lines->columnLines[i] : nullptr; };
  const Ssml_CellList cells = cellsOf(grid);
  // The 64-bit counters allow r + 1 here and row - 1 in ownEdge without wrapping, even at row 0.
  for (int64_t r = range.firstRow; r <= range.lastRow; r++) {
    for (int64_t c = range.firstColumn; c <= range.lastColumn; c++) {
      const bool firstRow = r == range.firstRow, lastRow = r == range.lastRow;
      const bool firstColumn = c == range.firstColumn, lastColumn = c == range.lastColumn;
      const auto row = static_cast<int32_t>(r), column = static_cast<int32_t>(c);
      long err = changeLine(firstRow ? outer : inner, rowLine(r), kTop, ownEdge(ctx, cells, r, c, kTop), d, column,
                            explicitFormat, tableBorder, builtIn);
      if (err == 0)
        err = changeLine(lastRow ? outer : inner, rowLine(r + 1), lastRow ? kBottom : kTop,
                         ownEdge(ctx, cells, r, c, kBottom), d, column, explicitFormat, tableBorder, builtIn);
      if (err == 0)
        err = changeLine(firstColumn ? outer : inner, columnLine(c), kLeft, ownEdge(ctx, cells, r, c, kLeft), d, row,
                         explicitFormat, tableBorder, builtIn);
      if (err == 0)
        err = changeLine(lastColumn ? outer : inner, columnLine(c + 1), lastColumn ? kRight : kLeft,
                         ownEdge(ctx, cells, r, c, kRight), d, row, explicitFormat, tableBorder, builtIn);
      if (err != 0) return err;
    }
  }
  return 0;
}

// Border lines go into the grid at once, while font properties gather in one override record per
// cell. applyFonts has to run after the last call, or the gathered fonts reach no cell and their
// memory stays held. A null format counts as success, which callers with optional formats rely on.
long applyDxf(Ssml_Translate_Context *ctx, const CompactTable_Dxf *dxf, const Ssml_TableRange &range,
              int explicitFormat) {
  if (ctx == nullptr || ctx->table == nullptr) return Ssml_Err_BadArgument;
  if (dxf == nullptr) return 0;
  long err = applyBorders(ctx, outerOf(dxf), innerOf(dxf), range, explicitFormat, 0);
  if (err != 0 || dxf->font == nullptr) return err;
  Ssml_Table *t = ctx->table;
  // While the page-field area of a pivot table is formatted, its own overrides take the fonts.
  Ssml_PivotLayout *layout = t->pivot;
  const bool page = layout != nullptr && layout->pageMode != 0 && layout->pageArea != nullptr;
  const uint32_t fr = page ? layout->pageArea->firstRow : t->firstRow;
  const uint32_t fc = page ? layout->pageArea->firstColumn : t->firstColumn;
  const uint32_t lr = page ? layout->pageArea->lastRow : t->lastRow;
  const uint32_t lc = page ? layout->pageArea->lastColumn : t->lastColumn;
  const int32_t cellCount = page ? layout->pageArea->cells : t->cellCount;
  const int32_t columnCount = page ? layout->pageArea->columns : t->columnCount;
  // Outside the area r - fr or c - fc would wrap, or k below would land on another cell's slot.
  if (range.lastRow > lr || range.lastColumn > lc || range.firstRow < fr || range.firstColumn < fc)
    return Ssml_Err_BadReference;
  // The reference names the owner's pointer itself, so an array made here stays with the table or
  // the pivot layout and later calls add to it.
  Excel_Font **&overrides = page ? layout->pageOverrides : t->fontOverrides;
  if (overrides == nullptr) {
    overrides = static_cast<Excel_Font **>(Pal_Mem_calloc(static_cast<size_t>(cellCount), sizeof(Excel_Font *)));
    if (overrides == nullptr) return Ssml_Err_NoMemory;
  }
  const auto *font = static_cast<const Excel_Font *>(dxf->font);
  const Ssml_CellList cells = cellsOf(gridOf(ctx));
  for (uint32_t r = range.firstRow; r <= range.lastRow; r++) {
    for (uint32_t c = range.firstColumn; c <= range.lastColumn; c++) {
      // A position without a cell keeps a null slot, which applyFonts skips; a table format
      // creates no cells.
      if (cellAt(ctx, cells, r, c) == nullptr) continue;
      // Slots run row by row. In a table of 3 columns starting at row 4, column 2, the cell at row
      // 5, column 3 gets 1 * 3 + 1 = 4; applyFonts undoes this with 4 / 3 and 4 % 3.
      size_t k = size_t{r - fr} * static_cast<size_t>(columnCount) + (c - fc);
      Excel_Font *&o = overrides[k];
      // A zeroed record has no set bits, so the first format merged gives everything it specifies.
      // If memory runs out, the records made so far stay in the array for applyFonts to free.
      if (o == nullptr && (o = static_cast<Excel_Font *>(Pal_Mem_calloc(1, sizeof(Excel_Font)))) == nullptr)
        return Ssml_Err_NoMemory;
      mergeOverride(o, font);
    }
  }
  return 0;
}

// A pivot table takes the format twice, once for its page-field area and once for the table range,
// because the two keep separate override arrays with their own origins and column counts.
long applyWholeTableStyle(Ssml_Translate_Context *ctx, const CompactTable_Dxf *dxf) {
  if (ctx == nullptr || ctx->table == nullptr) return Ssml_Err_BadArgument;
  const Ssml_Table *t = ctx->table;
  const Ssml_TableRange all{t->firstRow, t->firstColumn, t->lastRow, t->lastColumn};
  Ssml_PivotLayout *layout = t->pivot;
  if (layout == nullptr) return applyDxf(ctx, dxf, all, 0);
  long err = 0;
  if (const Ssml_PivotArea *a = layout->pageArea; a != nullptr) {
    // applyDxf reads pageMode to choose the override array. The error is kept rather than returned
    // at once so that the mode is reset on failure too; left set, it would send the table's fonts
    // to the page area.
    layout->pageMode = 1;
    err = applyDxf(ctx, dxf, Ssml_TableRange{a->firstRow, a->firstColumn, a->lastRow, a->lastColumn}, 0);
    layout->pageMode = 0;
  }
  if (err == 0 && t->cellCount > 1) err = applyDxf(ctx, dxf, all, 0);
  return err;
}

// Turns style elements into ranges and applies them kind by kind, from the highest number to the
// lowest, whatever their order in the array. Since mergeOverride keeps what came first, a font
// property from a higher kind stands against the lower ones. Pivot tables have rules of their own
// and leave at once.
long processTableStyles(Ssml_Translate_Context *ctx, const Ssml_TableStyleElement *elements, uint32_t count,
                        int32_t list) {
  if (ctx == nullptr || ctx->table == nullptr || (elements == nullptr && count > 0)) return Ssml_Err_BadArgument;
  const Ssml_Table *t = ctx->table;
  if (t->pivot != nullptr) return Ssml_Pivot_processStyles(ctx, elements, count, list);
  const uint8_t f = t->flags;
  auto has = [&](uint8_t bits) { return (f & bits) == bits; };
  const uint32_t fr = t->firstRow, fc = t->firstColumn, lr = t->lastRow, lc = t->lastColumn;
  // The body rows: after the header row and before the totals row when they are shown.
  const int64_t bodyFirst = int64_t{fr} + (has(ssml_table::kHeaderRow) ? 1 : 0);
  const int64_t bodyLast = int64_t{lr} - (has(ssml_table::kTotalsRow) ? 1 : 0);
  bool whole = false;
  for (int32_t type = CompactTable_TblElementKindCount - 1; type >= 0; type--) {
    for (uint32_t i = 0; i < count; i++) {
      const Ssml_TableStyleElement &e = elements[i];
      if (e.type != static_cast<uint32_t>(type)) continue;
      const CompactTable_Dxf *dxf = CompactTable_nthDxf(ctx->workbook, list, static_cast<int32_t>(e.dxf));
      if (dxf == nullptr) continue;
      auto one = [&](uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1) {
        return applyDxf(ctx, dxf, Ssml_TableRange{r0, c0, r1, c1}, 0);
      };
      long err = 0;
      switch (type) {
        case CompactTable_TblElement_WholeTable:
          whole = true;
          err = one(fr, fc, lr, lc);
          break;
        case CompactTable_TblElement_FirstColumnStripe:
        case CompactTable_TblElement_SecondColumnStripe: {
          if (!has(ssml_table::kColumnStripes) || bodyFirst > bodyLast) break;
          const bool first = type == CompactTable_TblElement_FirstColumnStripe;
          const uint32_t otherType = first ? CompactTable_TblElement_SecondColumnStripe : CompactTable_TblElement_FirstColumnStripe;
          const int64_t other = sizeOf(elements, count, otherType);
          const int64_t columns = int64_t{lc} - fc + 1;
          // The first stripe starts at the table's first column and the second one after the
          // first's width; both step by the sum of the two sizes, so they interlock.
          err = stripes(columns, columns - 1, first ? 0 : other, e.size, other, [&](int64_t a, int64_t b) {
            return one(static_cast<uint32_t>(bodyFirst), static_cast<uint32_t>(fc + a), static_cast<uint32_t>(bodyLast),
                       static_cast<uint32_t>(fc + b));
          });
          break;
        }
        case CompactTable_TblElement_FirstRowStripe:
        case CompactTable_TblElement_SecondRowStripe: {
          if (!has(ssml_table::kRowStripes) || bodyFirst > lr) break;
          const bool first = type == CompactTable_TblElement_FirstRowStripe;
          const uint32_t otherType = first ? CompactTable_TblElement_SecondRowStripe : CompactTable_TblElement_FirstRowStripe;
          const int64_t other = sizeOf(elements, count, otherType);
          // A stripe may run into the totals row but never starts on it.
          const int64_t starts = bodyLast - bodyFirst + 1;
          // For rows 10 to 15 with header and totals the body is 11 to 14, giving 4 starts and a
          // limit of 4. First stripes of 2 with gaps of 1 cover rows 11 to 12 and 14 to 15, the
          // last reaching the totals row.
          err = stripes(starts, int64_t{lr} - bodyFirst, first ? 0 : other, e.size, other, [&](int64_t a, int64_t b) {
            return one(static_cast<uint32_t>(bodyFirst + a), fc, static_cast<uint32_t>(bodyFirst + b), lc);
          });
          break;
        }
        case CompactTable_TblElement_LastColumn:
          if (has(ssml_table::kLastColumn)) err = one(fr, lc, lr, lc);
          break;
        case CompactTable_TblElement_FirstColumn:
          if (has(ssml_table::kFirstColumn)) err = one(fr, fc, lr, fc);
          break;
        case CompactTable_TblElement_HeaderRow:
          if (has(ssml_table::kHeaderRow)) err = one(fr, fc, fr, lc);
          break;
        case CompactTable_TblElement_TotalRow:
          if (has(ssml_table::kTotalsRow)) err = one(lr, fc, lr, lc);
          break;
        case CompactTable_TblElement_FirstHeaderCell:
          if (has(ssml_table::kHeaderRow | ssml_table::kFirstColumn)) err = one(fr, fc, fr, fc);
          break;
        case CompactTable_TblElement_LastHeaderCell:
          if (has(ssml_table::kHeaderRow | ssml_table::kLastColumn)) err = one(fr, lc, fr, lc);
          break;
        case CompactTable_TblElement_FirstTotalCell:
          if (has(ssml_table::kTotalsRow | ssml_table::kFirstColumn)) err = one(lr, fc, lr, fc);
          break;
        case CompactTable_TblElement_LastTotalCell:
          if (has(ssml_table::kTotalsRow | ssml_table::kLastColumn)) err = one(lr, lc, lr, lc);
          break;
        default:
          // Page fields, subtotals, subheadings, blank rows and grand totals belong to pivot tables.
          break;
      }
      if (err != 0) return err;
    }
  }
  // whole is also false when the style has a whole-table element whose format was not found. The
  // format built here has no font, so it adds no overrides, and it can live on the stack because
  // applyDxf keeps no pointer to it.
  if (!whole && t->builtInStyle) {
    CompactTable_Dxf dxf{};
    Ssml_DxfBorder border{};
    Ssml_Stylesheet_initialiseBorder(ctx, &border.outer, kNone);
    Ssml_Stylesheet_initialiseBorder(ctx, &border.inner, kNone);
    border.hasInner = 1;
    dxf.border = &border;
    return applyWholeTableStyle(ctx, &dxf);
  }
  return 0;
}

long applyTableColumnDxfs(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->table == nullptr) return Ssml_Err_BadArgument;
  const Ssml_Table *t = ctx->table;
  const bool header = (t->flags & ssml_table::kHeaderRow) != 0, totals = (t->flags & ssml_table::kTotalsRow) != 0;
  const int64_t bodyFirst = int64_t{t->firstRow} + (header ? 1 : 0);
  const int64_t bodyLast = int64_t{t->lastRow} - (totals ? 1 : 0);
  // An id that is negative and one that list 1 does not have both end as null, which applyDxf
  // accepts. applyTableHeaderTotalsRowDxfs is stricter and fails on the second.
  auto dxfOf = [&](int32_t id) { return id >= 0 ? CompactTable_nthDxf(ctx->workbook, 1, id) : nullptr; };
  for (int32_t k = 0; k < t->columnsRead; k++) {
    const Ssml_TableColumn *column = t->columns[k];
    const int64_t c = int64_t{t->firstColumn} + k;
    // Columns are matched by order, so entry k formats sheet column firstColumn + k. Entries
    // beyond the table's width are skipped, as applyDxf would refuse their range.
    if (column == nullptr || c > t->lastColumn) continue;
    const auto col = static_cast<uint32_t>(c);
    long err = 0;
    if (header) err = applyDxf(ctx, dxfOf(column->headerRowDxfId), Ssml_TableRange{t->firstRow, col, t->firstRow, col}, 1);
    if (err == 0 && totals)
      err = applyDxf(ctx, dxfOf(column->totalsRowDxfId), Ssml_TableRange{t->lastRow, col, t->lastRow, col}, 1);
    if (err == 0 && bodyFirst <= bodyLast)
      err = applyDxf(ctx, dxfOf(column->dataDxfId),
                     Ssml_TableRange{static_cast<uint32_t>(bodyFirst), col, static_cast<uint32_t>(bodyLast), col}, 1);
    if (err != 0) return err;
  }
  return 0;
}

// The ranges and format ids come from table, but applyDxf and applyBorders work on ctx->table, so
// the caller has to pass the table that is current in the context.
long applyTableHeaderTotalsRowDxfs(Ssml_Translate_Context *ctx, Ssml_Table *table) {
  if (ctx == nullptr || table == nullptr) return Ssml_Err_BadArgument;
  const Ssml_Table *t = table;
  const Ssml_TableRange first{t->firstRow, t->firstColumn, t->firstRow, t->lastColumn};
  const Ssml_TableRange last{t->lastRow, t->firstColumn, t->lastRow, t->lastColumn};
  const Ssml_TableRange all{t->firstRow, t->firstColumn, t->lastRow, t->lastColumn};
  // An absent format does nothing; one the styles part lacks fails.
  auto get = [&](int32_t id, const CompactTable_Dxf **dxf) -> long {
    *dxf = nullptr;
    if (id < 0) return 0;
    *dxf = CompactTable_nthDxf(ctx->workbook, 1, id);
    return *dxf != nullptr ? 0 : ssml_table::kErrMissingDxf;
  };
  const CompactTable_Dxf *dxf = nullptr;
  long err = 0;
  if ((t->flags & ssml_table::kHeaderRow) != 0) {
    err = get(t->headerRowDxfId, &dxf);
    if (err == 0) err = applyDxf(ctx, dxf, first, 1);
    if (err == 0) err = get(t->headerRowBorderDxfId, &dxf);
    if (err == 0 && dxf != nullptr) err = applyBorders(ctx, outerOf(dxf), innerOf(dxf), first, 1, 0);
  }
  if (err == 0 && (t->flags & ssml_table::kTotalsRow) != 0) {
    err = get(t->totalsRowDxfId, &dxf);
    if (err == 0) err = applyDxf(ctx, dxf, last, 1);
    if (err == 0) err = get(t->totalsRowBorderDxfId, &dxf);
    if (err == 0 && dxf != nullptr) err = applyBorders(ctx, outerOf(dxf), innerOf(dxf), last, 1, 0);
  }
  // The outline comes last and with tableBorder set, so it is placed even on edges where a cell
  // has a line of its own.
  if (err == 0) err = get(t->tableBorderDxfId, &dxf);
  if (err == 0 && dxf != nullptr) err = applyBorders(ctx, outerOf(dxf), innerOf(dxf), all, 1, 1);
  return err;
}

// Ends the gathering begun by applyDxf: merges each override into a copy of its cell's font,
// points the cell at the result and frees the overrides. It handles one array per call, so a pivot
// table with a page-field area needs a call for each.
long applyFonts(Ssml_Translate_Context *ctx, int pageArea) {
  if (ctx == nullptr || ctx->table == nullptr) return Ssml_Err_BadArgument;
  Ssml_Table *t = ctx->table;
  // The page-field area of a pivot table keeps overrides of its own.
  Ssml_PivotLayout *layout = t->pivot;
  const Ssml_PivotArea *area = layout != nullptr ? layout->pageArea : nullptr;
  if (pageArea && area == nullptr) return 0;
  Excel_Font **&overrides = pageArea ? layout->pageOverrides : t->fontOverrides;
  if (overrides == nullptr) return 0;
  const uint32_t fr = pageArea ? area->firstRow : t->firstRow, fc = pageArea ? area->firstColumn : t->firstColumn;
  const int32_t cellCount = pageArea ? area->cells : t->cellCount;
  const int32_t columnCount = pageArea ? area->columns : t->columnCount;
  CompactTable *grid = gridOf(ctx);
  const Ssml_CellList cells = cellsOf(grid);
  long err = 0;
  for (int32_t k = 0; k < cellCount; k++) {
    Excel_Font *o = overrides[k];
    if (o == nullptr) continue;
    // The slot is cleared because o is freed at the end of this pass, whether or not a cell takes
    // it.
    overrides[k] = nullptr;
    const uint32_t r = fr + static_cast<uint32_t>(k / columnCount);
    const uint32_t c = fc + static_cast<uint32_t>(k % columnCount);
    // After an error the loop goes on without looking up cells, just to free the remaining
    // overrides.
    CompactTable_CellData *cell = err == 0 ? cellAt(ctx, cells, r, c) : nullptr;
    const CompactTable_XF *xf = cell != nullptr ? xfAt(ctx, cell->xfIndex) : nullptr;
    // A cell's font number counts from 1, with 0 for none: 5 means ctx->fonts[4], and 0 falls back
    // to the XF's font. UINT32_MAX marks no font and fails the bounds check below.
    uint32_t fontIndex = cell == nullptr ? UINT32_MAX : cell->font != 0 ? cell->font - 1u : xf != nullptr ? xf->font : UINT32_MAX;
    const Excel_Font *own = fontIndex < ctx->fontCount ? ctx->fonts[fontIndex] : nullptr;
    if (own != nullptr) {
      // Cells share the fonts in ctx->fonts, so merging in place would change every cell that uses
      // the same one.
      Excel_Font *copy = copyFont(own);
      if (copy == nullptr) {
        err = Ssml_Err_NoMemory;
      } else if (!mergeIntoCell(ctx, xf, o, copy)) {
        Pal_Mem_free(copy);
      } else {
        uint16_t index = 0;
        // A changed copy is handed over here and not freed afterwards, unlike an unchanged one,
        // which is freed above.
        err = Ssml_Stylesheet_getFontIndex(ctx, copy, &index);
        // The cell's font is counted from 1 in 16 bits: a font past that stays unused.
        if (err == 0 && index < UINT16_MAX) cell->font = static_cast<uint16_t>(index + 1);
      }
    }
    Pal_Mem_free(o);
  }
  // With the pointer back at null a second call returns at once, and a later applyDxf starts a
  // fresh array.
  Pal_Mem_free(overrides);
  overrides = nullptr;
  return err;
}
