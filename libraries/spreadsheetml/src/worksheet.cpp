// The worksheet part's structure: both parser tables, the size block, row and column records, the trailing-row
// limit of the pre-pass, sheetFormatPr and merged ranges.
#include "spreadsheetml/worksheet.h"

#include "worksheet_internal.h"

#include "spreadsheetml/sharedstrings.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/stylesheet.h"
#include "spreadsheetml/translate.h"

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "pal/mem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using ssml_ws::attr;
using ssml_ws::is;

namespace {

constexpr uint32_t S = Ooxml_Ns_SpreadsheetMain;
// The smallest mergeCell element ("<mergeCell ref="A1"/>"): a count preallocates no more than fit the part.
constexpr uint32_t kSmallestMerge = 20;

// Grows a pointer array of records kept sorted by key, doubling from 1, and inserts the record after the
// last one whose key is not greater (searching from the end: files write them in order).
template <typename Record, typename Count, typename Key>
long insertSorted(Record ***array, Count *count, Count *capacity, Count maxCapacity, Record *record, Key key) {
  // Capacity runs 0, 1, 2, 4 and so on. The last step is cut to the maximum: for a 16-bit count
  // 32768 doubles to 65536, which becomes 65535.
  if (*count >= *capacity) {
    if (*capacity >= maxCapacity) return Ssml_Err_NoMemory;
    uint64_t grown = *capacity == 0 ? 1 : uint64_t{*capacity} * 2;
    if (grown > maxCapacity) grown = maxCapacity;
    auto *bigger = static_cast<Record **>(Pal_Mem_realloc(*array, static_cast<size_t>(grown) * sizeof(Record *)));
    // A failed realloc leaves the old array valid and still referenced, and the record stays with
    // the caller, who must free it.
    if (bigger == nullptr) return Ssml_Err_NoMemory;
    *array = bigger;
    *capacity = static_cast<Count>(grown);
  }
  // Stepping back only past greater keys puts an equal key after the earlier ones: inserting 3
  // into 1, 3, 5 lands at index 2. Input already in order needs a single comparison.
  Count at = *count;
  while (at > 0 && key((*array)[at - 1]) > key(record)) at--;
  // Moves the tail up one slot; the ranges overlap, hence memmove. With the record going at the
  // end it moves nothing.
  std::memmove(*array + at + 1, *array + at, static_cast<size_t>(*count - at) * sizeof(Record *));
  (*array)[at] = record;
  (*count)++;
  return 0;
}

// The worksheet's character-data handler (file-local: the chart-sheet reader has its own of this name).
void Ssml_Chartsheet_charData(Drml_Parser *frame, const char *text, int32_t length) {
  Ssml_Worksheet_characterDataHandler(Ssml_Translate_contextOf(frame), text, length);
}

// ---- Pre-pass --------------------------------------------------------------------------------------------

void Ssml_PreProcess_worksheetStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  ctx->row = 0;
  ctx->cellsSeen = 0;
  // The mark is set only once the size block exists, so Ssml_Worksheet_prePassRootSeen also
  // answers no when that allocation failed.
  if (createCtSize(ctx) == 0) ctx->prePassRoot = 1;
}

void Ssml_PreProcessSheet_cStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  // The count lets the main pass reserve its cell list in one go. A cell element by itself does
  // not make the row non-empty; its content does, through Ssml_PreProcessSheet_DefaultStart.
  if (ctx != nullptr && ctx->cellsSeen < UINT32_MAX) ctx->cellsSeen++;
}

void Ssml_PreProcessSheet_rowStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  // Each row starts out empty and loses that mark through one of the attributes below or through
  // an unlisted element inside it.
  ctx->rowEmpty = 1;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i];
    if (is(name, "r")) {
      int64_t r = 0;
      // In this pass the row is kept with the one-based number of the attribute, whereas the main
      // pass keeps it zero-based. An unusable number leaves the running count in place.
      if (ssml_ws::parseInteger(attributes[i + 1], &r) && r > 0 && r <= UINT32_MAX) ctx->row = static_cast<uint32_t>(r);
    } else if (is(name, "customFormat") || is(name, "collapsed") || is(name, "hidden") || is(name, "outlineLevel") ||
               is(name, "ph") || is(name, "customHeight")) {
      // The presence of the attribute is enough, whatever its value: such a row carries formatting
      // that must survive even without cells.
      ctx->rowEmpty = 0;
    }
  }
}

// Works out where a long run of empty rows at the end of a sheet may be cut off. The decision is
// provisional after each row, and the value left after the last row is what counts.
void Ssml_PreProcessSheet_rowEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  // Taken before the count moves on, so the limit is figured from the row that just ended. The
  // count moves on for the sake of a following row without a number.
  uint32_t n = ctx->row;
  if (ctx->row < UINT32_MAX) ctx->row++;
  if (n >= Ssml_TrailingRows_From) {
    // A filled row lifts the limit again, so a gap in the middle of the data is not cut. The first
    // empty row after a filled one sets it to that row plus the rows kept, and further empty rows
    // leave it alone. The comparison guards the addition against wrapping.
    if (ctx->rowEmpty == 0)
      ctx->rowLimit = Ssml_NoRowLimit;
    else if (ctx->previousRowEmpty == 0)
      ctx->rowLimit = n > Ssml_NoRowLimit - Ssml_TrailingRows_Kept ? Ssml_NoRowLimit : n + Ssml_TrailingRows_Kept;
  }
  ctx->previousRowEmpty = ctx->rowEmpty;
}

// Runs for elements the pre-pass table does not list, such as a cell's v, f or is. One of these
// inside a row is what makes it count as filled.
void Ssml_PreProcessSheet_DefaultStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr) ctx->rowEmpty = 0;
}

// The relationships of drawings and tables are gathered in the pre-pass alone; the main table has
// no rows for these elements. The drawings can thus be read between the passes and their extent
// added to the row limit.
void Ssml_Worksheet_drawingStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Worksheet_drawingRel(Ssml_Translate_contextOf(frame), attributes);
}
void Ssml_Worksheet_legacyDrawingStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Worksheet_vmlRel(Ssml_Translate_contextOf(frame), attributes);
}
void Ssml_Worksheet_tablePartStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr) Ssml_Utils_storeRel(ctx, attributes, Ssml_Rel_Table);
}

// ---- Main pass: structure --------------------------------------------------------------------------------

void Ssml_Worksheet_worksheetStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0) return;
  // The pre-pass block is still there until the drawings' sizes were added to the limit.
  if (ctx->size != nullptr) Ssml_Worksheet_PreProcess_finalise(ctx);
  // Cleared so that the mark speaks for a pre-pass whose main pass has not begun yet.
  ctx->prePassRoot = 0;
  // Drops cells, merges and formulas left from a previous sheet. It has to come before the
  // reservation and the new size block below, both of which it would otherwise free.
  Ssml_Worksheet_freeSheetState(ctx);
  // Room for every cell the pre-pass counted, so that the list is not regrown and copied as it fills. With a
  // row limit some of them are dropped, and the list grows as it goes instead, as it does without the room.
  if (ctx->rowLimit == Ssml_NoRowLimit) ssml_ws::reserveCells(&ctx->cells, ctx->cellsSeen);
  ctx->cellsSeen = 0;
  ctx->row = 0;
  ctx->nextColumn = 0;
  // Zeros and grid lines are switched on before any child element is read, so they hold unless a
  // later element changes them.
  ctx->sheetFlags |= Ssml_SheetFlag_ShowZeros;
  if (ctx->sheet != nullptr) ctx->sheet->viewFlags |= ssml_ws::kViewGridLines;
  long err = createCtSize(ctx);
  if (err != 0) {
    Ssml_Translate_setError(ctx, frame, err);
    return;
  }
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kWorksheet);
}

void Ssml_Worksheet_rowStart(Drml_Parser *frame, const char **attributes) {
  ssml_ws::Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  // Once the running row reaches the limit, rowEnd stops counting too, so the rows after it are
  // dropped as well.
  if (ctx == nullptr || ctx->sheet == nullptr || ctx->row >= ctx->rowLimit) return;
  ctx->nextColumn = 0;
  // The record is put together on the stack and copied to the heap only if it proves worth
  // keeping. Its row defaults to the running count for a row without a number.
  Ssml_RowInfo info{};
  info.row = ctx->row;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    int64_t n = 0;
    if (is(name, "r")) {
      // The attribute is one-based, so r="12" becomes row 11. A zero, negative or unreadable
      // number drops the row's record without an error.
      if (!ssml_ws::parseInteger(value, &n) || n <= 0 || n > UINT32_MAX) return;
      info.row = static_cast<uint32_t>(n - 1);
      ctx->row = info.row;
    } else if (is(name, "s")) {
      if (ssml_ws::parseInteger(value, &n) && n >= 0 && n <= UINT16_MAX) info.style = static_cast<uint16_t>(n);
    } else if (is(name, "ht")) {
      double points = std::strtod(value, nullptr);
      // Points become inches in 16.16 fixed point, 72 points being 65536. A height of 15 gives
      // 13653 after truncation.
      double height = points * 65536.0 / 72.0;
      // A zero, negative or non-finite height leaves the field 0, which below counts as no height
      // given; heights too large for the field stop at INT32_MAX.
      if (std::isfinite(height) && height > 0) info.height = height >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(height);
    } else if (is(name, "ph")) {
      info.ph = is(value, "1");
    } else if (is(name, "hidden")) {
      info.hidden = is(value, "1");
      if (info.hidden != 0) info.height = 0;
    } else if (is(name, "collapsed")) {
      info.collapsed = is(value, "1");
    } else if (is(name, "customFormat")) {
      info.customFormat = is(value, "1");
    } else if (is(name, "customHeight")) {
      info.customHeight = is(value, "1");
    } else if (is(name, "outlineLevel")) {
      if (ssml_ws::parseInteger(value, &n) && n >= 0 && n <= UINT32_MAX) info.outlineLevel = static_cast<uint32_t>(n);
    }
  }
  // Plain rows get no record, which keeps the list short on big sheets. A style alone does not
  // qualify: it needs customFormat beside it.
  if (info.height == 0 && info.customFormat == 0 && info.collapsed == 0 && info.hidden == 0 && info.ph == 0 &&
      info.outlineLevel == 0 && info.customHeight == 0)
    return;
  auto *record = static_cast<Ssml_RowInfo *>(Pal_Mem_malloc(sizeof(Ssml_RowInfo)));
  if (record == nullptr) {
    h.fail(Ssml_Err_NoMemory);
    return;
  }
  *record = info;
  Ssml_SheetEntry *sheet = ctx->sheet;
  int32_t count = sheet->rowCount;
  // The helper wants count and capacity in one unsigned type while the sheet stores a signed
  // count, so a copy goes in and is written back. The INT32_MAX limit keeps the way back lossless.
  uint32_t ucount = static_cast<uint32_t>(count);
  long err = insertSorted(&sheet->rows, &ucount, &sheet->rowCapacity, uint32_t{INT32_MAX}, record,
                          [](const Ssml_RowInfo *r) { return r->row; });
  sheet->rowCount = static_cast<int32_t>(ucount);
  // The array did not take the record, so it still belongs here. Colstart follows the same rule.
  if (err != 0) {
    Pal_Mem_free(record);
    h.fail(err);
  }
}

// Moves on to the next row, which is what numbers a row element without an r attribute. At the
// limit the count stands still.
void Ssml_Worksheet_rowEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->row >= ctx->rowLimit) return;
  ctx->row++;
}

// One element describes a whole run of columns and becomes one record with the zero-based first
// and last column, both inclusive.
void Ssml_Worksheet_colStart(Drml_Parser *frame, const char **attributes) {
  ssml_ws::Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || ctx->sheet == nullptr) return;
  Ssml_ColInfo info{};
  info.width = Ssml_ColInfo_DefaultWidth;
  // Neither end has a usable default, so an element that lacks min or max is dropped after the
  // loop, as is a run whose end lies before its start.
  bool haveMin = false, haveMax = false;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    int64_t n = 0;
    if (is(name, "min") || is(name, "max")) {
      // One-based in the file: min="2" max="4" is stored as 1 to 3. An unusable number drops the
      // whole element.
      if (!ssml_ws::parseInteger(value, &n) || n <= 0 || n > UINT32_MAX) return;
      (is(name, "min") ? info.first : info.last) = static_cast<uint32_t>(n - 1);
      (is(name, "min") ? haveMin : haveMax) = true;
    } else if (is(name, "width")) {
      // Widths are kept in 256ths of a character: 8.43 gives 2158 after truncation.
      double width = std::strtod(value, nullptr) * 256.0;
      // Truncated to the record's 16 bits.
      info.width = std::isfinite(width) && width > 0 && width < 4294967296.0
                       ? static_cast<uint16_t>(static_cast<uint32_t>(width))
                       : 0;
    } else if (is(name, "style")) {
      if (ssml_ws::parseInteger(value, &n) && n >= 0 && n <= UINT16_MAX) info.style = static_cast<uint16_t>(n);
    } else if (is(name, "hidden")) {
      info.hidden = is(value, "1");
      if (info.hidden != 0) info.width = 0;
    } else if (is(name, "phonetic")) {
      info.phonetic = is(value, "1");
    } else if (is(name, "collapsed")) {
      info.collapsed = is(value, "1");
    } else if (is(name, "outlineLevel")) {
      if (ssml_ws::parseInteger(value, &n) && n >= 0 && n <= UINT32_MAX) info.outlineLevel = static_cast<uint32_t>(n);
    }
  }
  if (!haveMin || !haveMax || info.last < info.first) return;
  Ssml_SheetEntry *sheet = ctx->sheet;
  // The record count is 16 bits: columns past it are not provided for.
  if (sheet->columnCount == UINT16_MAX) return;
  auto *record = static_cast<Ssml_ColInfo *>(Pal_Mem_malloc(sizeof(Ssml_ColInfo)));
  if (record == nullptr) {
    h.fail(Ssml_Err_NoMemory);
    return;
  }
  *record = info;
  // Sorted by first column only. Overlapping runs are neither merged nor refused, and runs with
  // the same first column keep their order in the file.
  long err = insertSorted(&sheet->columns, &sheet->columnCount, &sheet->columnCapacity, uint16_t{UINT16_MAX}, record,
                          [](const Ssml_ColInfo *c) { return c->first; });
  if (err != 0) {
    Pal_Mem_free(record);
    h.fail(err);
  }
}

void Ssml_Worksheet_sheetFormatPrStart(Drml_Parser *frame, const char **attributes) {
  ssml_ws::Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  // The defaults are written into the size block made at the worksheet start, so without that
  // block there is nothing to fill.
  if (ctx == nullptr || ctx->sheet == nullptr || ctx->size == nullptr) return;
  auto *size = static_cast<Ssml_SheetSize *>(ctx->size);
  Ssml_SheetProperties *properties = ssml_ws::propertiesOf(ctx);
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "defaultColWidth")) {
      // A width in characters as a column's own, fraction included (8.43 is the 64 pixels of the default).
      double chars = std::strtod(value, nullptr);
      // The width of a character comes from the default font, measured in createCtSize, so the
      // same attribute gives different widths under different fonts.
      double width = chars * size->characterWidth + CompactTable_ColumnMargin;
      if (std::isfinite(width) && width > 0 && width < INT32_MAX) size->defaultColumnWidth = static_cast<int32_t>(width);
      if (properties != nullptr) {
        // The text is kept beside the computed width. A repeated attribute would leak the earlier
        // copy without this.
        Pal_Mem_free(properties->defaultColWidth);
        properties->defaultColWidth = ssml_ws::copyText(value);
        // A failed copy is recorded but the part reads on.
        if (properties->defaultColWidth == nullptr && ctx->error == 0) ctx->error = Ssml_Err_NoMemory;
      }
    } else if (is(name, "defaultRowHeight")) {
      // Same conversion as a row's ht: 15 points give 13653. Zero is accepted here, whereas a row
      // treats it as not given.
      double height = std::strtod(value, nullptr) * 65536.0 / 72.0;
      if (std::isfinite(height) && height >= 0 && height < INT32_MAX) size->defaultRowHeight = static_cast<int32_t>(height);
    } else if (is(name, "thickTop")) {
      if (Ssml_Utils_isTrue(value)) ctx->sheet->viewFlags |= ssml_ws::kViewThickTop;
    } else if (is(name, "thickBottom")) {
      if (Ssml_Utils_isTrue(value)) ctx->sheet->viewFlags |= ssml_ws::kViewThickBottom;
    } else if (is(name, "zeroHeight")) {
      if (Ssml_Utils_isTrue(value) && properties != nullptr) properties->moreFlags |= ssml_view::kZeroHeight;
    } else if (is(name, "customHeight")) {
      if (Ssml_Utils_isTrue(value) && properties != nullptr) properties->moreFlags |= ssml_view::kCustomHeight;
    }
  }
}

// For growing only: the capacity passed must exceed the present one. On failure the old array and
// its capacity remain valid.
long growMerges(Ssml_Translate_Context *ctx, uint32_t capacity) {
  auto *grown = static_cast<CompactTable_MergeArea *>(
      Pal_Mem_realloc(ctx->merges, static_cast<size_t>(capacity) * sizeof(CompactTable_MergeArea)));
  if (grown == nullptr) return Ssml_Err_NoMemory;
  // realloc leaves the added slots undefined, so they are cleared before the larger capacity is
  // published.
  for (uint32_t i = ctx->mergeCapacity; i < capacity; i++) grown[i] = CompactTable_MergeArea{};
  ctx->merges = grown;
  ctx->mergeCapacity = capacity;
  return 0;
}

// The count is used merely to reserve space and is not compared with the merges that follow.
// Without a usable one, Ssml_Worksheet_mergeCellStart grows the array as it needs to.
void Ssml_Worksheet_mergeCellsStart(Drml_Parser *frame, const char **attributes) {
  ssml_ws::Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr) return;
  const char *value = attr(attributes, "count");
  int64_t count = 0;
  if (value == nullptr || !ssml_ws::parseInteger(value, &count) || count < 1) return;
  // A part of 2000 bytes has room for at most 101 merges here, so a count of a million in it does
  // not lead to a huge allocation.
  uint64_t room = ctx->partSize / kSmallestMerge + 1;
  if (static_cast<uint64_t>(count) > room) count = static_cast<int64_t>(room);
  if (count > CompactTable_MaxMergeAreas) count = CompactTable_MaxMergeAreas;
  if (static_cast<uint32_t>(count) > ctx->mergeCapacity && growMerges(ctx, static_cast<uint32_t>(count)) != 0)
    h.fail(Ssml_Err_NoMemory);
}

void Ssml_Worksheet_mergeCellStart(Drml_Parser *frame, const char **attributes) {
  ssml_ws::Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr) return;
  const char *ref = attr(attributes, "ref");
  if (ref == nullptr) return;
  // The grid counts its merges in 16 bits.
  if (ctx->mergeCount >= CompactTable_MaxMergeAreas) return;
  uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  long err = Ssml_Utils_resolveRefs(ref, &c0, &r0, &c1, &r1, nullptr);
  if (err != 0) {
    h.fail(Ssml_Err_BadReference);
    return;
  }
  if (ctx->mergeCount >= ctx->mergeCapacity) {
    // Without a reservation the array starts at 8 and doubles: 8, 16, 32. A tiny reservation of 1
    // to 3 also jumps to 8.
    uint32_t grown = ctx->mergeCapacity < 4 ? 8 : ctx->mergeCapacity * 2;
    if (growMerges(ctx, grown) != 0) {
      h.fail(Ssml_Err_NoMemory);
      return;
    }
  }
  // Column comes before row in each corner, both zero-based: "A1:C5" is stored as 0, 0, 2, 4.
  ctx->merges[ctx->mergeCount++] = CompactTable_MergeArea{static_cast<int32_t>(c0), static_cast<int32_t>(r0),
                                                          static_cast<int32_t>(c1), static_cast<int32_t>(r1)};
  // The limit tested above keeps the count within the 16 bits of this field.
  if (ctx->sheet != nullptr) ctx->sheet->mergeCount = static_cast<uint16_t>(ctx->mergeCount);
  // The grid reaches to the area's far corner (within its limits past the used cells), so a value laid over
  // the area is not cut at the last column or row that holds a cell.
  if (auto *size = static_cast<Ssml_SheetSize *>(ctx->size); size != nullptr) {
    // The corner is an index and the size a count, hence the 1: "A1:C5" asks for at least 3
    // columns and 5 rows. The sheet's last used cell is left alone, unlike in
    // Ssml_Worksheet_updateSheetSize. Testing against INT32_MAX first keeps the sum within the
    // signed field.
    if (c1 < INT32_MAX && static_cast<int32_t>(c1 + 1) > size->columnCount) size->columnCount = static_cast<int32_t>(c1 + 1);
    if (r1 < INT32_MAX && static_cast<int32_t>(r1 + 1) > size->rowCount) size->rowCount = static_cast<int32_t>(r1 + 1);
  }
}

// One line of a parser table in readable form; fillNode turns the local name into a tag id of the
// spreadsheet namespace.
struct Spec {
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
};

// Writes the rows at the shared cursor and leaves it behind them for the next node. The space
// there must hold count + 1 rows, which the static_asserts of both callers tie to the declared
// constants.
long fillNode(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor, const Spec *specs, size_t count,
              Drml_Parser_StartFn otherStart, Drml_Parser_CharDataFn charData) {
  Drml_Parser_TableRow *row = *cursor;
  node->rows = row;
  for (size_t i = 0; i < count; i++) {
    Ooxml_TagId tag = Ooxml_getBuiltInTagId(S, specs[i].local);
    // A name without a built-in id must be left out, because a row with that id is the catch-all.
    if (tag == Ooxml_TagId_None) continue;
    *row++ = Drml_Parser_TableRow{tag, specs[i].start, specs[i].end, nullptr};
  }
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, otherStart, nullptr, nullptr};
  // Taken from the cursor rather than from count, since names may have been left out above.
  node->rowCount = row - node->rows;
  node->userDataSize = 0;
  node->charData = charData;
  *cursor = row;
  return 0;
}

}  // namespace

// ---- Interfaces ------------------------------------------------------------------------------------------

void Ssml_Worksheet_characterDataHandler(Ssml_Translate_Context *ctx, const char *text, int32_t length) {
  // Gathers text for the elements named below into one buffer, appending because the parser may
  // split a run of text. Their end handlers find it there.
  if (ctx == nullptr || ctx->stop != 0 || text == nullptr || length <= 0) return;
  // Looks at the innermost element pushed. Text under any other, including the white space between
  // rows and cells, is ignored, so it does not mix into a cell's value.
  switch (Ssml_Utils_peekElement(&ctx->elementStack)) {
    case ssml_element::kOddFooter:
    case ssml_element::kOddHeader:
    case ssml_element::kT:
    case ssml_element::kV:
    case ssml_element::kF:
    case ssml_element::kEvenFooter:
    case ssml_element::kEvenHeader:
    case ssml_element::kFirstFooter:
    case ssml_element::kFirstHeader:
      break;
    default:
      return;
  }
  long err = Ssml_Utils_createOrAppendChar(text, length, &ctx->tempBuffer);
  if (err != 0) Ssml_Translate_setError(ctx, nullptr, err);
}

void Ssml_Worksheet_drawingRel(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx != nullptr) Ssml_Utils_storeRel(ctx, attributes, Ssml_Rel_Drawing);
}

void Ssml_Worksheet_vmlRel(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx != nullptr) Ssml_Utils_storeRel(ctx, attributes, Ssml_Rel_VmlDrawing);
}

// Replaces the size block with an empty one holding the default row height and column width. Both
// passes start with it. If it fails the context is left without a block, as the old one is gone by
// then.
long createCtSize(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return Ssml_Err_BadArgument;
  if (ctx->size != nullptr) {
    CompactTable_RowColInfo_destroy(static_cast<Ssml_SheetSize *>(ctx->size));
    ctx->size = nullptr;
  }
  uint32_t charWidth = 0;
  // The first font of the style sheet sets the character width, so the fonts must be loaded before
  // a worksheet is read. With none loaded the call gets null.
  long err = Ssml_Stylesheet_getDefaultCharWidth(ctx->fonts != nullptr && ctx->fontCount > 0 ? ctx->fonts[0] : nullptr,
                                                 &charWidth);
  if (err != 0) return err;
  auto *size = static_cast<Ssml_SheetSize *>(Pal_Mem_calloc(1, sizeof(Ssml_SheetSize)));
  if (size == nullptr) return Ssml_Err_NoMemory;
  size->rows = static_cast<CompactTable_RowInfo *>(Pal_Mem_calloc(Ssml_SheetSize_InitialRows, sizeof(CompactTable_RowInfo)));
  if (size->rows == nullptr) {
    Pal_Mem_free(size);
    return Ssml_Err_NoMemory;
  }
  size->rowCapacity = Ssml_SheetSize_InitialRows;
  size->defaultRowHeight = Ssml_SheetSize_DefaultRowHeight;
  size->defaultColumnChars = Ssml_SheetSize_DefaultColumnChars;
  size->characterWidth = static_cast<int32_t>(charWidth);
  // Depends on the character width set just before it.
  size->defaultColumnWidth = CompactTable_defaultColumnWidth(size->characterWidth, Ssml_SheetSize_DefaultColumnChars);
  // Published only when complete, so no other code meets a block without its row array.
  ctx->size = size;
  return 0;
}

// Takes counts, not indexes, and only ever enlarges: 4 columns and 7 rows move the last cell to
// column 3 and row 6 unless it already lies further out. A VML anchor reports its end cell through
// this.
long Ssml_Worksheet_updateSheetSize(Ssml_Translate_Context *ctx, uint32_t columns, uint32_t rows) {
  if (ctx == nullptr) return Ssml_Err_BadArgument;
  auto *size = static_cast<Ssml_SheetSize *>(ctx->size);
  if (size != nullptr) {
    if (columns <= INT32_MAX && static_cast<int32_t>(columns) > size->columnCount) size->columnCount = static_cast<int32_t>(columns);
    if (rows <= INT32_MAX && static_cast<int32_t>(rows) > size->rowCount) size->rowCount = static_cast<int32_t>(rows);
  }
  if (ctx->sheet != nullptr) {
    // A count of 0 has no last cell; the first test keeps the subtraction from wrapping to a huge
    // column.
    if (columns > 0 && columns - 1 > ctx->sheet->lastColumn) ctx->sheet->lastColumn = columns - 1;
    if (rows > 0 && rows - 1 > ctx->sheet->lastRow) ctx->sheet->lastRow = rows - 1;
  }
  return 0;
}

// Closes the pre-pass. It needs the size block as the drawings left it, so it must run after they
// were read and before that block is replaced.
void Ssml_Worksheet_PreProcess_finalise(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  if (ctx->rowLimit != Ssml_NoRowLimit) {
    auto *size = static_cast<Ssml_SheetSize *>(ctx->size);
    uint64_t asked = size != nullptr && size->rowCount > 0 ? static_cast<uint64_t>(size->rowCount) : 0;
    // Adds the rows the drawings asked for, so that shapes below the data keep their rows: a limit
    // of 5200 with a drawing reaching 40 rows becomes 5240.
    uint64_t limit = uint64_t{ctx->rowLimit} + asked;
    // Stays one below the special value, since a large sum that hit it would read as no limit at
    // all.
    ctx->rowLimit = limit >= Ssml_NoRowLimit ? Ssml_NoRowLimit - 1 : static_cast<uint32_t>(limit);
  }
  CompactTable_RowColInfo_destroy(static_cast<Ssml_SheetSize *>(ctx->size));
  ctx->size = nullptr;
  ctx->row = 0;
}

// True between a successful pre-pass start and the start of the main pass, which clears the mark.
int Ssml_Worksheet_prePassRootSeen(Ssml_Translate_Context *ctx) { return ctx != nullptr && ctx->prePassRoot != 0; }

// Empties the per-sheet state so the context can serve the next sheet. Pointers and counts are
// reset together, as the growing code reads the capacity before it touches an array. The sheet
// entry with its rows and columns is not part of it.
void Ssml_Worksheet_freeSheetState(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  CompactTable_RowColInfo_destroy(static_cast<Ssml_SheetSize *>(ctx->size));
  ctx->size = nullptr;
  ssml_ws::freeCells(&ctx->cells);
  Pal_Mem_free(ctx->merges);
  ctx->merges = nullptr;
  ctx->mergeCount = 0;
  ctx->mergeCapacity = 0;
  CompactTable_cleanupCellFormula(&ctx->formulas);
  CompactTable_cleanupCellFormat(&ctx->cellFormats);
  Pal_Mem_free(ctx->sharedMasters);
  ctx->sharedMasters = nullptr;
  ctx->masterCount = 0;
  ctx->masterCapacity = 0;
  ssml_ws::resetFormulaWork(ctx);
}

long Ssml_Parser_Tables_worksheetPrePass_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                                Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return Ssml_Err_BadArgument;
  // "c" and "row" are listed for their handlers, and also so that they do not fall to the
  // catch-all, which would mark each row with a cell as filled.
  static constexpr Spec kRows[] = {
      {"worksheet", Ssml_PreProcess_worksheetStart, nullptr},
      {"c", Ssml_PreProcessSheet_cStart, nullptr},
      {"row", Ssml_PreProcessSheet_rowStart, Ssml_PreProcessSheet_rowEnd},
      {"drawing", Ssml_Worksheet_drawingStart, nullptr},
      {"legacyDrawing", Ssml_Worksheet_legacyDrawingStart, nullptr},
      {"tablePart", Ssml_Worksheet_tablePartStart, nullptr},
  };
  // Counts the catch-all row as well. A new line in the list needs the constant raised with it.
  static_assert(sizeof kRows / sizeof kRows[0] + 1 == Ssml_PreProcess_RowCount);
  return fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], Ssml_PreProcessSheet_DefaultStart, nullptr);
}

long Ssml_Parser_Tables_worksheet_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                         Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return Ssml_Err_BadArgument;
  // Elements not listed here have no handler, as the catch-all gets a null start. The text
  // handlers for cells, inline strings and headers work in pairs: the start pushes the element
  // that the character-data handler looks for.
  static constexpr Spec kRows[] = {
      {"worksheet", Ssml_Worksheet_worksheetStart, nullptr},
      {"c", Ssml_Worksheet_cStart, Ssml_Worksheet_cEnd},
      {"v", Ssml_Worksheet_vStart, Ssml_Worksheet_vEnd},
      {"cols", nullptr, nullptr},
      {"col", Ssml_Worksheet_colStart, nullptr},
      {"row", Ssml_Worksheet_rowStart, Ssml_Worksheet_rowEnd},
      {"sheetViews", nullptr, nullptr},
      {"sheetView", Ssml_Worksheet_sheetViewStart, nullptr},
      {"pageMargins", Ssml_Worksheet_pageMarginsStart, nullptr},
      {"sheetFormatPr", Ssml_Worksheet_sheetFormatPrStart, nullptr},
      {"sheetProtection", Ssml_Worksheet_sheetProtectionStart, nullptr},
      {"headerFooter", Ssml_Worksheet_headerFooterStart, Ssml_Worksheet_headerFooterEnd},
      {"oddHeader", Ssml_Worksheet_oddHeaderStart, Ssml_Worksheet_oddHeaderEnd},
      {"oddFooter", Ssml_Worksheet_oddFooterStart, Ssml_Worksheet_oddFooterEnd},
      {"evenHeader", Ssml_Worksheet_evenHeaderStart, Ssml_Worksheet_evenHeaderEnd},
      {"evenFooter", Ssml_Worksheet_evenFooterStart, Ssml_Worksheet_evenFooterEnd},
      {"firstHeader", Ssml_Worksheet_firstHeaderStart, Ssml_Worksheet_firstHeaderEnd},
      {"firstFooter", Ssml_Worksheet_firstFooterStart, Ssml_Worksheet_firstFooterEnd},
      {"mergeCell", Ssml_Worksheet_mergeCellStart, nullptr},
      {"mergeCells", Ssml_Worksheet_mergeCellsStart, nullptr},
      {"is", Ssml_Worksheet_isStart, Ssml_Worksheet_isEnd},
      {"customSheetViews", Ssml_Worksheet_customSheetViewsStart, Ssml_Worksheet_customSheetViewsEnd},
      {"f", Ssml_Worksheet_fStart, Ssml_Worksheet_fEnd},
      {"hyperlink", Ssml_Worksheet_hyperlinkStart, nullptr},
      {"pane", Ssml_Worksheet_paneStart, nullptr},
      {"r", Ssml_Worksheet_rStart, Ssml_Worksheet_rEnd},
      {"t", Ssml_Worksheet_tStart, Ssml_Worksheet_tEnd},
      {"rPr", Ssml_Worksheet_rPrStart, Ssml_Worksheet_rPrEnd},
      {"rFont", Ssml_Worksheet_rFontStart, nullptr},
      {"sz", Ssml_Worksheet_szStart, nullptr},
      {"b", Ssml_Worksheet_bStart, nullptr},
      {"i", Ssml_Worksheet_iStart, nullptr},
      {"strike", Ssml_Worksheet_strikeStart, nullptr},
      {"outline", Ssml_Worksheet_outlineStart, nullptr},
      {"shadow", Ssml_Worksheet_shadowStart, nullptr},
      {"u", Ssml_Worksheet_uStart, nullptr},
      {"color", Ssml_Worksheet_colorStart, nullptr},
      {"vertAlign", Ssml_Worksheet_vertAlignStart, nullptr},
  };
  static_assert(sizeof kRows / sizeof kRows[0] + 1 == Ssml_Worksheet_RowCount);
  // Character data arrives for the whole part through one handler, which sorts it by the element
  // stack; the pre-pass table passes none, as it needs no text.
  return fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], nullptr, Ssml_Chartsheet_charData);
}
