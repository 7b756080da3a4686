// The cells of a worksheet's compact table: each value formatted to its display text, rich text cut into
// pieces with their fonts, the style index of each cell from the workbook's three style bands, the raw
// values kept for reformatting, and the text-extraction walk that names the cells instead.
#include <algorithm>
#include <cstring>
#include <functional>

#include "compacttable/cellformat.h"
#include "compacttable/compacttable.h"
#include "compacttable/dump.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/numberformat.h"
#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "excel/globals.h"
#include "excel/table.h"
#include "excel/worksheet.h"
#include "pal/arraylist.h"
#include "pal/locale.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ssheet/cellstyle.h"
#include "ssheet/recalc.h"
#include "ssheet/ssheet.h"

namespace {

constexpr uint32_t kRuleCacheStep = 8;
// Cells with this number format never count as generally aligned in the rule lookup, so they keep
// the plain rule of their XF.
constexpr uint16_t kTextFormat = 49;
constexpr uint16_t kGeneralAlignment = 0;
// Stands in as the display width where the sheet or the table records no width for a column, so
// such a cell is not squeezed to a width of zero.
constexpr uint32_t kWideColumn = 2048;
constexpr uint32_t kFormatBuffer = 255;
// The units of the room lent to the formatter for a short number text.
constexpr uint32_t kShortText = 32;
constexpr int32_t kExportCellName = 9;
constexpr int32_t kExportCellText = 8;
constexpr int32_t kExportRowEnd = 10;

// Length counts UTF-16 units, not bytes, and the copy always ends in a zero. A null text with
// length 0 yields an empty string, so a null result means only that memory ran out. The caller
// owns the block.
char16_t *copyText(const char16_t *text, size_t length) {
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, length * sizeof(char16_t));
  copy[length] = 0;
  return copy;
}

size_t textLength(const char16_t *text) {
  size_t n = 0;
  while (text != nullptr && text[n] != 0) n++;
  return n;
}

// The cell array and what its cells own, freed on failure.
struct CellArray {
  // Holds the first piece of each cell only. Further rich-text pieces hang off it through next,
  // each in a heap block of its own.
  CompactTable_CellData *cells = nullptr;
  uint32_t count = 0;
  // Fixed when the array is made; nextCell fails rather than growing it.
  uint32_t capacity = 0;
  CompactTable_MergeArea *merges = nullptr;
  uint16_t mergeCount = 0;
};

// A shared-string piece holds a counted reference and its text points into the string itself, so
// the reference is released and the text left alone. Other pieces own their text. The block of the
// piece is left to the caller, since a first piece lies inside the array.
void freePiece(CompactTable_Workbook *workbook, CompactTable_CellData *piece) {
  if (piece->type == CompactTable_CellType_SharedString) {
    CompactTable_SharedString_release(workbook, piece->sharedString);
  } else {
    Pal_Mem_free(piece->text);
  }
  piece->text = nullptr;
}

// Expects each counted cell to be at least initialised, which nextCell sees to. After the array
// has been handed to the table it is empty, and a call here then has no cells to walk.
void destroyTempBuffers(CompactTable_Workbook *workbook, CellArray *array) {
  for (uint32_t i = 0; i < array->count; i++) {
    CompactTable_CellData *cell = &array->cells[i];
    freePiece(workbook, cell);
    CompactTable_CellData *next = cell->next;
    while (next != nullptr) {
      // The link is read before the block that holds it is freed.
      CompactTable_CellData *after = next->next;
      freePiece(workbook, next);
      Pal_Mem_free(next);
      next = after;
    }
  }
  Pal_Mem_free(array->cells);
  Pal_Mem_free(array->merges);
  *array = CellArray{};
}

// Orders runs by position, which addPieces needs to take the start of one run as the end of the
// one before. Comparing instead of subtracting cannot overflow.
int compareFmt(const void *a, const void *b) {
  int32_t x = static_cast<const CompactTable_TextRun *>(a)->position;
  int32_t y = static_cast<const CompactTable_TextRun *>(b)->position;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Piece fonts count from 1, because 0 marks text without a run font. BIFF font indices leave out
// 4, so 0 to 3 become 1 to 4 while 5 and above already fit: index 2 gives 3, index 5 gives 5.
uint16_t pieceFont(uint16_t biffFont) { return static_cast<uint16_t>(biffFont <= 4 ? biffFont + 1 : biffFont); }

// A cell inside a merged area gets the width of the whole area, whatever its own column. With
// columns of 64, 64 and 30 merged, each of the three reports 158. Columns past the table's width
// list add nothing to the sum.
uint32_t widthFor(const Excel_BoundSheet *sheet, const CompactTable *table, int32_t row, int32_t column) {
  const CompactTable_RowColInfo *info = table->info;
  if (static_cast<uint32_t>(column) >= sheet->columnEnd || column >= info->columnCount) return kWideColumn;
  for (uint16_t i = 0; i < sheet->mergedCount; i++) {
    const Excel_MergedArea &m = sheet->merged[i];
    if (row >= m.firstRow && row <= m.lastRow && column >= m.firstColumn && column <= m.lastColumn) {
      uint32_t sum = 0;
      for (int32_t c = m.firstColumn; c <= m.lastColumn && c < info->columnCount; c++) sum += info->columnWidths[c];
      return sum;
    }
  }
  return info->columnWidths[column];
}

// The raw value of the cell for later reformatting.
long appendCellFormat(Excel_BoundSheet *sheet, const CompactTable_XF *xf, uint16_t xfIndex, int32_t row, int32_t column,
                      const Excel_CellValue &cell) {
  // A string with neither a shared index nor text has nothing to keep. It counts as success, so
  // the walk goes on without an entry for it.
  if (cell.kind == Excel_Cell_String && cell.sharedString < 0 && cell.payload.string.text == nullptr) return 0;
  auto *entry = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  if (entry == nullptr) return Excel_Err_NoMemory;
  entry->formatIndex = xf->ifmt;
  entry->xfIndex = xfIndex;
  entry->row = static_cast<uint32_t>(row);
  entry->column = static_cast<uint32_t>(column);
  entry->kind = cell.kind;
  // The zero left by calloc would read as the first shared string, so "not shared" has to be
  // written explicitly.
  entry->sharedString = -1;
  switch (cell.kind) {
    case Excel_Cell_Boolean:
    case Excel_Cell_Integer:
      entry->value.integer = cell.payload.integer;
      break;
    case Excel_Cell_Double:
      entry->value.number = cell.payload.number;
      break;
    // The error text is copied with its terminator into a block the entry holds; a null text is
    // stored as an empty one.
    case Excel_Cell_Error: {
      const char *text = cell.payload.error != nullptr ? cell.payload.error : "";
      size_t n = std::strlen(text);
      entry->value.text = static_cast<char *>(Pal_Mem_malloc(n + 1));
      if (entry->value.text == nullptr) {
        Pal_Mem_free(entry);
        return Excel_Err_NoMemory;
      }
      std::memcpy(entry->value.text, text, n + 1);
      break;
    }
    // A shared string is kept by index, with its pointers taken over as they are. An unshared one
    // has its text copied, because the entry has to outlast the cell it came from; its runs are
    // not carried over.
    default:
      if (cell.sharedString >= 0) {
        entry->sharedString = cell.sharedString;
        entry->value.richString = cell.payload.string;
      } else {
        const CompactTable_SharedString &own = cell.payload.string;
        entry->value.richString.text = copyText(own.text, textLength(own.text));
        if (entry->value.richString.text == nullptr) {
          Pal_Mem_free(entry);
          return Excel_Err_NoMemory;
        }
      }
      break;
  }
  auto *list = static_cast<ArrayListPtr *>(sheet->cellFormats);
  int changed = 0;
  // The append receives the address of the list pointer and may change it, so the sheet's field is
  // written back before the error is returned.
  long err = CompactTable_appendFormat(&list, entry, &changed);
  sheet->cellFormats = list;
  return err;
}

// State of one pass over one sheet, passed by reference through the walk functions. The context,
// sheet and table are borrowed; the cell array and the cache entries belong to the pass until
// addTableData hands over or frees them.
struct Walk {
  Excel_ImportContext *context;
  Excel_BoundSheet *sheet;
  CompactTable *table;
  // Lives for this sheet only, while the rules it points to by index are in the workbook's list
  // and outlive it.
  Excel_RuleCache cache;
  CellArray array;
  int32_t cellFlags;
  const char *locale;
  bool output;  // text-extraction mode: the cells go to the document's text output
};

// The count goes up before the caller fills the cell, so a failure halfway through still leaves
// the cell within reach of destroyTempBuffers. The array must have been sized for all stored cells
// beforehand; a full one reports an out-of-memory error.
long nextCell(Walk &w, CompactTable_CellData **out) {
  if (w.array.count == w.array.capacity) return Excel_Err_NoMemory;
  CompactTable_CellData *cell = &w.array.cells[w.array.count++];
  *cell = CompactTable_CellData{};
  // Zero is a valid shared-string index, so the cleared cell needs -1 here.
  cell->sharedString = -1;
  *out = cell;
  return 0;
}

void place(CompactTable_CellData *cell, int32_t row, int32_t column, uint16_t xf, uint16_t font) {
  cell->address = CompactTable_CellAddress{row, column};
  cell->xfIndex = xf;
  cell->font = font;
}

// The rich-text pieces of a text: the part before the first run, then one per run.
long addPieces(Walk &w, const Excel_CellValue &cell, int32_t row, int32_t column, const char16_t *text,
               CompactTable_TextRun *runs, uint16_t runCount, int colourFlag) {
  size_t length = textLength(text);
  qsort(runs, runCount, sizeof(CompactTable_TextRun), compareFmt);
  CompactTable_CellData *head = nullptr, *tail = nullptr;
  // The first piece takes a slot in the cell array, later ones a zeroed heap block. Each is linked
  // in before its text is made, so that after an error the caller's cleanup finds it through the
  // chain.
  auto piece = [&](size_t start, size_t end, uint16_t font, bool last) -> long {
    CompactTable_CellData *p = nullptr;
    if (head == nullptr) {
      long err = nextCell(w, &p);
      if (err != 0) return err;
    } else {
      p = static_cast<CompactTable_CellData *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellData)));
      if (p == nullptr) return Excel_Err_NoMemory;
      p->sharedString = -1;
    }
    if (head == nullptr) {
      head = p;
    } else {
      tail->next = p;
    }
    tail = p;
    // The last piece runs to the end of the string, so it can use the shared text and its
    // terminator in place. Earlier pieces end in mid-text and need a copy with a zero of their
    // own. The pointer comparison makes sure the formatter returned the shared text itself and not
    // a changed one.
    if (last && head != p && cell.sharedString >= 0 && text == cell.payload.string.text) {
      p->type = CompactTable_CellType_SharedString;
      p->sharedString = cell.sharedString;
      p->text = const_cast<char16_t *>(text + start);
      CompactTable_SharedString_addRef(w.context->workbook, cell.sharedString);
    } else {
      p->type = CompactTable_CellType_Text;
      p->text = copyText(text + start, end - start);
      if (p->text == nullptr) return Excel_Err_NoMemory;
    }
    place(p, row, column, cell.xf, font);
    // Each piece gets the rule of the whole cell; only the font differs between them.
    return Excel_tableGetRuleIndex(w.table, w.context, &w.cache, cell.kind, &cell, p, colourFlag);
  };
  long err = 0;
  // At least one run is required here, which walkCell checks. For "Hello world" with runs at 6
  // (font 2) and 9 (font 5), the pieces are 0 to 6 with font 0, 6 to 9 with font 3, and 9 to 11
  // with font 5.
  size_t first = static_cast<size_t>(runs[0].position);
  if (first > 0) err = piece(0, first, 0, runCount == 0);
  for (uint16_t i = 0; i < runCount && err == 0; i++) {
    size_t start = static_cast<size_t>(runs[i].position);
    size_t end = i + 1 < runCount ? static_cast<size_t>(runs[i + 1].position) : length;
    // Two runs at the same position give the first of them an empty piece. The maximum keeps the
    // unsigned length from wrapping below zero.
    err = piece(start, std::max(start, end), pieceFont(runs[i].font), i + 1 == runCount);
  }
  return err;
}

// The name is written before the text, and a failed name keeps the text from being written without
// it.
long exportCell(Walk &w, int32_t row, int32_t column, const char16_t *text) {
  char16_t name[16];
  Excel_cellName(row, column, name);
  long err = Edr_Primitive_textExport(w.context->document, kExportCellName, name);
  if (err == 0) err = Edr_Primitive_textExport(w.context->document, kExportCellText, text);
  return err;
}

// The class of the XF's format string, worked out at the first cell that uses it and kept with the import;
// null when it cannot be kept, and the formatter works it out for the value.
const CompactTable_FormatClass *formatClassOf(Excel_ImportContext *context, uint16_t index, const CompactTable_XF *xf) {
  if (xf->formatString == nullptr) return nullptr;
  // One zeroed entry per XF, made at the first call. An entry counts as not yet classified while
  // its renderer is Unknown.
  if (context->formatClasses == nullptr) {
    uint32_t count = context->workbook->xfCount;
    context->formatClasses =
        static_cast<CompactTable_FormatClass *>(Pal_Mem_calloc(count, sizeof(CompactTable_FormatClass)));
    if (context->formatClasses == nullptr) return nullptr;
    context->formatClassCount = count;
  }
  if (index >= context->formatClassCount) return nullptr;
  CompactTable_FormatClass *known = &context->formatClasses[index];
  // A class already known is returned without a new look at the format string. A failed attempt is
  // wiped back to zero, so the next cell with this XF tries again instead of reading a half-filled
  // class.
  if (known->renderer == CompactTable_Renderer_Unknown &&
      CompactTable_classifyFormat(static_cast<const char16_t *>(xf->formatString), known) != 0) {
    *known = CompactTable_FormatClass{};
    return nullptr;
  }
  return known;
}

// In the text output, a formula calculated on load shows its new value: the cell as the recalculation left
// it in the sheet's values; the cell itself otherwise.
Excel_CellValue recalculated(const Walk &w, int32_t row, int32_t column, const Excel_CellValue &cell) {
  // Only formulas flagged for calculation on load can differ from the cell. Without formulas or
  // kept values there is nothing to look up.
  if (!w.output || w.sheet->formulas == nullptr || w.sheet->cellFormats == nullptr) return cell;
  const CompactTable_CellAddress address = {row, column};
  const CompactTable_CellFormula *f = CompactTable_findFormulaInList(w.sheet->formulas, &address);
  if (f == nullptr || (f->flags & SSheet_FormulaFlag_CalculateOnLoad) == 0) return cell;
  const CompactTable_CellFormat *entry =
      CompactTable_findCellFormat(static_cast<ArrayListPtr *>(w.sheet->cellFormats), &address);
  if (entry == nullptr || entry->kind < CompactTable_Value_Boolean || entry->kind > CompactTable_Value_RichString)
    return cell;
  // The style stays that of the original cell; only kind and value come from the kept entry. Texts
  // are borrowed from that entry, not copied, so the result must not outlive the sheet's list.
  Excel_CellValue v{};
  v.xf = cell.xf;
  v.kind = entry->kind;
  v.sharedString = -1;
  switch (entry->kind) {
    case CompactTable_Value_Boolean:
    case CompactTable_Value_Integer:
      v.payload.integer = entry->value.integer;
      break;
    case CompactTable_Value_Double:
      v.payload.number = entry->value.number;
      break;
    case CompactTable_Value_Text:
      v.payload.error = entry->value.text;
      break;
    default:
      v.sharedString = entry->sharedString;
      v.payload.string = entry->value.richString;
      break;
  }
  return v;
}

// The two extents are one past the last column that counts, so they can be compared as lengths. A
// row with text in column 2 and a blank styled cell in column 6 ends with used at 7 and texts at
// 3.
long walkCell(Walk &w, const Excel_Row *row, int32_t column, int32_t *used, int32_t *texts) {
  const Excel_CellValue cell = recalculated(w, row->row, column, row->cells[column]);
  const CompactTable_XF *xf = Excel_getXF(w.context, cell.xf);
  const int32_t r = row->row;
  bool blank = cell.kind == Excel_Cell_Blank;
  // A cell whose XF cannot be found is skipped without an error, and the rest of the sheet still
  // loads.
  if (xf == nullptr) return 0;
  // Blank cells and cells with a fill pattern extend the fill. Placeholders can do so too, but
  // they leave on the next line, before they count as content or become a stored cell.
  if (blank || xf->fls != 0) *used = std::max(*used, column + 1);
  if (cell.kind == Excel_Cell_Placeholder) return 0;
  if (!blank) *texts = std::max(*texts, column + 1);

  CompactTable_DataFormatRequest request{};
  request.formatId = xf->ifmt;
  request.formatString = static_cast<const char16_t *>(xf->formatString);
  request.valueKind = cell.kind;
  // An error's value is its text itself; the other kinds point at their payload.
  request.value = cell.kind == Excel_Cell_Error ? static_cast<const void *>(cell.payload.error != nullptr ? cell.payload.error : "")
                                                : static_cast<const void *>(&cell.payload);
  request.flags = w.cellFlags;
  request.context = w.context->ctx;
  request.generalWidth = widthFor(w.sheet, w.table, r, column);
  request.locale = w.locale;
  request.bufferSize = kFormatBuffer;
  request.formatClass = formatClassOf(w.context, cell.xf, xf);
  // Short number texts are written here rather than into a heap block made and freed for each cell.
  char16_t room[kShortText];
  // The result may point into this stack buffer, so any text that is to be kept has to be copied
  // before the function returns.
  request.shortText = room;
  request.shortTextUnits = kShortText;
  CompactTable_SharedString shown{};
  long err = CompactTable_decodeXLSDataFormat(&request, &shown);
  if (err != 0) return err;
  // Frees the formatter's result on every way out below, early returns included. It is set up only
  // after the decode has succeeded.
  struct Shown {
    const CompactTable_DataFormatRequest *request;
    CompactTable_SharedString *value;
    ~Shown() { CompactTable_DataFormat_freeResult(request, value); }
  } guard{&request, &shown};
  const char16_t *text = shown.text;

  // The text output stores no cells. It also leaves before the raw value is appended, because
  // calculateForText has already gathered those values and a second pass would enter them twice.
  if (w.output) return text != nullptr ? exportCell(w, r, column, text) : 0;
  if (cell.kind >= Excel_Cell_Boolean && cell.kind <= Excel_Cell_String &&
      (err = appendCellFormat(w.sheet, xf, cell.xf, r, column, cell)) != 0)
    return err;
  // With no array, as when the cell count is zero, the raw values are still kept but nothing is
  // stored for display.
  if (w.array.cells == nullptr) return 0;
  // A blank cell is stored without text because its style, such as a fill or border, still has to
  // be drawn.
  if (blank) {
    CompactTable_CellData *c = nullptr;
    if ((err = nextCell(w, &c)) != 0) return err;
    place(c, r, column, cell.xf, 0);
    c->type = CompactTable_CellType_Empty;
    return Excel_tableGetRuleIndex(w.table, w.context, &w.cache, Excel_Cell_Blank, &cell, c, 0);
  }
  if (text == nullptr) return 0;
  size_t length = textLength(text);
  if (shown.runCount > 0 && shown.runs != nullptr) {
    // The runs may be the shared string's own: they are sorted and clamped in a copy.
    auto *runs = static_cast<CompactTable_TextRun *>(Pal_Mem_malloc(shown.runCount * sizeof(CompactTable_TextRun)));
    if (runs == nullptr) return Excel_Err_NoMemory;
    for (uint16_t i = 0; i < shown.runCount; i++) {
      runs[i] = shown.runs[i];
      // A run past the end is pulled back to it: position 40 in a text of 12 units becomes 12 and
      // yields an empty last piece. Without this, the piece copies would read outside the text.
      runs[i].position = std::clamp<int32_t>(runs[i].position, 0, static_cast<int32_t>(length));
    }
    err = addPieces(w, cell, r, column, text, runs, shown.runCount, shown.colourFlag);
    Pal_Mem_free(runs);
    return err;
  }
  CompactTable_CellData *c = nullptr;
  if ((err = nextCell(w, &c)) != 0) return err;
  place(c, r, column, cell.xf, 0);
  // The shared text is used directly only when the formatter passed it through unchanged. The
  // reference taken here is the one freePiece gives back.
  if (cell.kind == Excel_Cell_String && cell.sharedString >= 0 && text == cell.payload.string.text) {
    c->type = CompactTable_CellType_SharedString;
    c->sharedString = cell.sharedString;
    c->text = const_cast<char16_t *>(text);
    CompactTable_SharedString_addRef(w.context->workbook, cell.sharedString);
  } else {
    c->type = CompactTable_CellType_Text;
    c->text = copyText(text, length);
    if (c->text == nullptr) return Excel_Err_NoMemory;
  }
  return Excel_tableGetRuleIndex(w.table, w.context, &w.cache, cell.kind, &cell, c, shown.colourFlag);
}

// Stops at the first error and leaves what has been stored so far in the array, where addTableData
// cleans it up.
long walkRows(Walk &w) {
  long err = 0;
  for (uint32_t i = 0; i < w.sheet->rowTableCount && err == 0; i++) {
    const Excel_Row *row = w.sheet->rows[i];
    int32_t used = 0, texts = 0;
    for (int32_t c = std::max(row->firstColumn, 0); c < row->cellCount && err == 0; c++) {
      // Tested for each cell, so a shutdown request does not have to wait for a long row to
      // finish.
      if ((err = Pal_Thread_testShutdown()) != 0) break;
      err = walkCell(w, row, c, &used, &texts);
    }
    if (err != 0) break;
    if (w.output) {
      // Written for each row in the table, including one that exported no cells, so the row breaks
      // stay in step.
      err = Edr_Primitive_textExport(w.context->document, kExportRowEnd, u"");
    } else if (row->row >= 0 && row->row < w.table->info->rowCount) {
      CompactTable_RowInfo &entry = w.table->info->rows[row->row];
      // Extents only grow: a larger value already in the row is kept.
      entry.fillExtent = std::max(entry.fillExtent, used);
      entry.contentExtent = std::max(entry.contentExtent, texts);
    }
  }
  return err;
}

// Removes the lines between a centred-across-selection cell and the last cell of its run.
long centreAcross(Walk &w) {
  CompactTable_CellStore *store = w.table->cells;
  // The selections are gathered first and their lines cleared together, each line once.
  CompactTable_CellAddress *firsts = nullptr, *lasts = nullptr;
  uint32_t count = 0, capacity = 0, lastsCapacity = 0;
  long err = 0;
  for (uint32_t i = 0; i < store->count && err == 0; i++) {
    CompactTable_CellData *cell = &store->cells[i];
    if (cell->type == CompactTable_CellType_Empty) continue;
    CompactTable_CellData *last = CompactTable_lookupLastCenterAtSelection(w.table, i);
    // A run that ends where it starts has no inner lines to remove.
    if (last == nullptr || last == cell) continue;
    // Each array tracks its own capacity, but both share one count. It goes up only after both
    // have room, so the pairs stay matched.
    CompactTable_CellAddress *first = pal::reserveAtEnd(firsts, count, capacity, 1);
    CompactTable_CellAddress *end = pal::reserveAtEnd(lasts, count, lastsCapacity, 1);
    if (first == nullptr || end == nullptr) {
      err = Excel_Err_NoMemory;
      break;
    }
    *first = cell->address;
    *end = last->address;
    count++;
    uint32_t next = static_cast<uint32_t>(last - store->cells);
    // The loop's increment lands on the last cell itself: from 10 with a run ending at 13, i
    // becomes 12 and then 13. The cells in between are skipped, while the last one is still tried
    // as a start.
    if (next > i) i = next - 1;
  }
  if (err == 0 && count > 0) err = removeAreasBorders(w.context, w.table, firsts, lasts, count);
  Pal_Mem_free(firsts);
  Pal_Mem_free(lasts);
  return err;
}

// On success the caller owns the rule. On failure the half-made rule is destroyed and the out
// pointer is left untouched.
long newRule(Excel_ImportContext *context, const CompactTable_XF *xf, Edr_StyleRule **out) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  err = SSheet_Style_createStyleRule(xf, context->workbook->palette, rule);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  *out = rule;
  return 0;
}

// Keeps the entries sorted by ruleCacheEntryCompare, which the binary search in cacheFind depends
// on. An insertion can move the block, so a pointer from cacheFind must not be held across it.
long cacheInsert(Excel_RuleCache *cache, const Excel_RuleCacheEntry &entry) {
  if (cache->count == cache->capacity) {
    uint32_t grown = cache->capacity + kRuleCacheStep;
    void *p = Pal_Mem_realloc(cache->entries, size_t{grown} * sizeof(Excel_RuleCacheEntry));
    // A failed realloc leaves the old block in place, and the cache still points to it.
    if (p == nullptr) return Excel_Err_NoMemory;
    cache->entries = static_cast<Excel_RuleCacheEntry *>(p);
    cache->capacity = grown;
  }
  Excel_RuleCacheEntry *end = cache->entries + cache->count;
  Excel_RuleCacheEntry *at = std::lower_bound(cache->entries, end, entry, [](const auto &a, const auto &b) {
    return ruleCacheEntryCompare(&a, &b) < 0;
  });
  std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(Excel_RuleCacheEntry));
  *at = entry;
  cache->count++;
  return 0;
}

// An empty cache gives equal begin and end pointers and so returns null. The index field of the
// key is ignored.
const Excel_RuleCacheEntry *cacheFind(const Excel_RuleCache *cache, const Excel_RuleCacheEntry &key) {
  const Excel_RuleCacheEntry *begin = cache->entries;
  const Excel_RuleCacheEntry *end = begin + cache->count;
  const Excel_RuleCacheEntry *at = std::lower_bound(begin, end, key, [](const auto &a, const auto &b) {
    return ruleCacheEntryCompare(&a, &b) < 0;
  });
  return at != end && ruleCacheEntryCompare(at, &key) == 0 ? at : nullptr;
}

long addColour(Excel_ImportContext *context, const CompactTable_XF *xf, const Excel_CellValue *cell,
               Edr_StyleRule *rule) {
  const auto *format = static_cast<const char16_t *>(xf->formatString);
  // The XF's own format string comes first; the workbook's table, by format number, is the
  // fallback.
  if (format == nullptr) format = CompactTable_Workbook_getFormatStringByIndex(context->workbook, xf->ifmt);
  if (format == nullptr) return 0x3211;
  // A format can hold several sections, so the pointer is first moved to the one that applies to
  // this value. In "0;[Red]-0", a value of -5 takes the second section and with it the red.
  CompactTable_getFormattingStringSection(&format, CompactTable_getFmtSectionFromCellValue(&cell->payload, cell->kind));
  Edr_Style_Color colour{};
  // A section that names no colour leaves the rule as it was and counts as success.
  if (!CompactTable_getFormatColor(format, &colour)) return 0;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_WenaxAltColor, &colour);
  int changed = 0;
  return Edr_StyleRule_addPropertyUnique(rule, &p, &changed);
}

}  // namespace

// Letters form a base-26 number without a zero digit, hence the minus one in each step. Column 27
// starts as 28: it gives B, leaves 1, gives A, leaves 0, and reads AB after reversal. With row 4
// the name is AB5. A negative column is treated as column 0.
void Excel_cellName(int32_t row, int32_t column, char16_t *out) {
  char letters[8];
  int n = 0;
  uint32_t c = static_cast<uint32_t>(std::max(column, 0)) + 1;
  while (c > 0 && n < 7) {
    uint32_t d = (c - 1) % 26;
    letters[n++] = static_cast<char>('A' + d);
    c = (c - 1) / 26;
  }
  int k = 0;
  while (n > 0) out[k++] = static_cast<char16_t>(letters[--n]);
  // The row's digits are made here: a formatted print per cell of a text export is a noticeable share of it.
  int64_t number = int64_t{row} + 1;
  if (number < 0) out[k++] = u'-';
  uint64_t rest = static_cast<uint64_t>(number < 0 ? -number : number);
  char16_t digits[20];
  int m = 0;
  // Runs at least once, so that row -1, whose number is 0, still prints a digit.
  do {
    digits[m++] = static_cast<char16_t>(u'0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  while (m > 0) out[k++] = digits[--m];
  out[k] = 0;
}

// Defines the sort order of the cache. The index is left out because it is the result of a lookup,
// not part of the key. The pointers go through std::less, which orders unrelated addresses
// consistently where a plain comparison need not.
int ruleCacheEntryCompare(const Excel_RuleCacheEntry *a, const Excel_RuleCacheEntry *b) {
  if (a->xf != b->xf) return std::less<const void *>()(a->xf, b->xf) ? -1 : 1;
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  if (a->colourBand != b->colourBand) return a->colourBand < b->colourBand ? -1 : 1;
  if (a->alignment != b->alignment) return a->alignment < b->alignment ? -1 : 1;
  return 0;
}

// The style list starts with three bands of n slots, n being the XF count: plain, general
// alignment, and format colour. With n at 20, XF 3 uses slot 3, 23 or 43. Rules that find their
// slot taken by another are shared with an equal rule or added after the bands.
long Excel_tableGetRuleIndex(CompactTable *table, Excel_ImportContext *context, Excel_RuleCache *cache,
                             uint32_t kind, const Excel_CellValue *cell, CompactTable_CellData *compact,
                             int colourFlag) {
  CompactTable_Workbook *wb = context->workbook;
  const CompactTable_XF *xf = Excel_getXF(context, cell->xf);
  if (xf == nullptr || wb->styleRules == nullptr) return 0;
  const int32_t n = static_cast<int32_t>(wb->xfCount);
  // The low three bits hold the horizontal alignment, and general means it depends on the value.
  // Strings are left out because they keep the default side and need no extra property.
  bool general = (xf->grbit2 & 7) == kGeneralAlignment && kind != Excel_Cell_String && xf->ifmt != kTextFormat;
  bool numberKind = kind == Excel_Cell_Integer || kind == Excel_Cell_Double;
  Excel_RuleCacheEntry key{xf, static_cast<uint16_t>(kind), 0, general ? 1u : 0u, 0};
  int32_t slot = cell->xf;
  // Colour decides the band before alignment does, but a general cell in the colour band still
  // gets its alignment added below.
  if (numberKind && colourFlag) {
    slot = 2 * n + cell->xf;
    key.colourBand = 1;
  } else if (general) {
    // All generally aligned booleans aim at the one slot n, which XF 0 also uses. Different rules
    // meeting there are told apart by the cache key and the search below.
    slot = kind == Excel_Cell_Boolean ? n : n + cell->xf;
  }
  void *held = nullptr;
  bool occupied = slot < ArrayListPtr_size(wb->styleRules);
  if (occupied) ArrayListPtr_get(wb->styleRules, slot, &held);
  // Past this line, occupied means that the slot exists and already holds a rule, not merely that
  // it lies within the list.
  occupied = held != nullptr;
  if (occupied) {
    // The cached index can differ from the slot when an earlier rule held it. A slot filled during
    // another sheet's walk is not in this cache, so the first use here builds the rule again and
    // looks for its equal.
    if (const Excel_RuleCacheEntry *found = cacheFind(cache, key)) {
      compact->rule = found->index;
      return 0;
    }
  }
  Edr_StyleRule *rule = nullptr;
  long err = newRule(context, xf, &rule);
  if (err == 0 && key.colourBand != 0) err = addColour(context, xf, cell, rule);
  if (err == 0 && general) {
    // General alignment centres booleans and errors and sets the other kinds to the right.
    bool centred = kind == Excel_Cell_Boolean || kind == Excel_Cell_Error;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_TextAlign,
                              centred ? Edr_Style_PropertyValue_Center : Edr_Style_PropertyValue_Right);
    int changed = 0;
    err = Edr_StyleRule_addPropertyUnique(rule, &p, &changed);
  }
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  uint16_t index = static_cast<uint16_t>(slot);
  if (occupied || slot >= ArrayListPtr_size(wb->styleRules)) {
    CompactTable_locateStyleIndex(table, rule, &index);
    // An index at or past the end means no equal rule was found, so the new one is appended and
    // the list takes it over. Otherwise the rule already in the list serves, and the new one is
    // destroyed.
    if (index >= ArrayListPtr_size(wb->styleRules)) {
      index = static_cast<uint16_t>(ArrayListPtr_size(wb->styleRules));
      if ((err = ArrayListPtr_add(wb->styleRules, rule)) != 0) {
        Edr_StyleRule_destroy(rule);
        return err;
      }
    } else {
      Edr_StyleRule_destroy(rule);
    }
  } else {
    ArrayListPtr_set(wb->styleRules, slot, rule);
  }
  key.index = index;
  // If this fails, the rule is already in the workbook's list and must not be destroyed here.
  if ((err = cacheInsert(cache, key)) != 0) return err;
  compact->rule = index;
  return 0;
}

long Excel_tableStyles(Excel_ImportContext *context, CompactTable *table) {
  CompactTable_Workbook *wb = context->workbook;
  if (wb == nullptr || wb->styleRules == nullptr) return Excel_Err_MissingArgument;
  // Lays out the bands once per workbook; later sheets find the list filled and leave it alone.
  // With 20 XFs it gets 60 slots, all null except the default XF's, and Excel_tableGetRuleIndex
  // fills the others on first use. It therefore has to run before the cells are walked.
  if (ArrayListPtr_size(wb->styleRules) == 0) {
    const CompactTable_XF *xf15 = Excel_getXF(context, Excel_DefaultXf);
    if (xf15 == nullptr) return Excel_Err_NoFormatArrays;
    Edr_StyleRule *rule = nullptr;
    long err = newRule(context, xf15, &rule);
    if (err != 0) return err;
    uint32_t slots = 3 * wb->xfCount;
    for (uint32_t i = 0; i < slots && err == 0; i++) err = ArrayListPtr_add(wb->styleRules, nullptr);
    if (err != 0) {
      Edr_StyleRule_destroy(rule);
      return err;
    }
    ArrayListPtr_set(wb->styleRules, Excel_DefaultXf, rule);
  }
  (void)table;
  return 0;
}

// The result runs parallel to the context's fonts, with null where a font is missing. The caller
// owns the array and its rules. A workbook without fonts gives a null array and success.
long Excel_tableFonts(Excel_ImportContext *context, Edr_StyleRule ***rules) {
  *rules = nullptr;
  if (context->fontCount == 0) return 0;
  auto *made = static_cast<Edr_StyleRule **>(Pal_Mem_calloc(context->fontCount, sizeof(Edr_StyleRule *)));
  if (made == nullptr) return Excel_Err_NoMemory;
  long err = 0;
  for (uint16_t i = 0; i < context->fontCount && err == 0; i++) {
    if (context->fonts[i] == nullptr) continue;
    if ((err = Edr_StyleRule_create(&made[i])) == 0)
      err = SSheet_Style_createFontRule(context->fonts[i], context->workbook->palette, made[i]);
  }
  if (err != 0) {
    // The rule that failed while being filled is already in the array, so this loop destroys it
    // along with the finished ones.
    for (uint16_t i = 0; i < context->fontCount; i++) Edr_StyleRule_destroy(made[i]);
    Pal_Mem_free(made);
    return err;
  }
  *rules = made;
  return 0;
}

// The text output writes each cell as it is walked: the sheet's values are gathered first and the formulas
// calculated on load evaluated over them, so that their cells show what the recalculation gives. The grid
// holds the values and formulas only while it recalculates; they stay the sheet's until it is handed over.
long calculateForText(Walk &w, int32_t cellFlags) {
  if (w.sheet->formulas == nullptr) return 0;
  for (uint32_t i = 0; i < w.sheet->rowTableCount; i++) {
    const Excel_Row *row = w.sheet->rows[i];
    for (int32_t c = std::max(row->firstColumn, 0); c < row->cellCount; c++) {
      const Excel_CellValue &cell = row->cells[c];
      // Takes the same kinds that walkCell keeps for the grid, so blanks and placeholders get no
      // entry.
      if (cell.kind < Excel_Cell_Boolean || cell.kind > Excel_Cell_String) continue;
      const CompactTable_XF *xf = Excel_getXF(w.context, cell.xf);
      if (xf == nullptr) continue;
      if (long err = appendCellFormat(w.sheet, xf, cell.xf, row->row, c, cell)) return err;
    }
  }
  CompactTable *table = w.table;
  table->formulas = w.sheet->formulas;
  table->cellFormats = static_cast<ArrayListPtr *>(w.sheet->cellFormats);
  // The recalculation has to see the flags this import was called with; the table's own are put
  // back afterwards.
  const int32_t flags = table->displayFlags;
  table->displayFlags = cellFlags;
  // A formula that cannot be recalculated keeps what the file cached, as in the grid itself.
  (void)SSheet_recalc3d(w.context->ctx, table, nullptr, ssheet_recalc::kOnLoad, 0, 0);
  // The pointers are read back from the table because the recalculation may have replaced the
  // lists. Clearing the table's fields then leaves the sheet as their only holder.
  w.sheet->formulas = table->formulas;
  w.sheet->cellFormats = table->cellFormats;
  table->formulas = nullptr;
  table->cellFormats = nullptr;
  table->displayFlags = flags;
  return 0;
}

namespace {

// The debug check of the stored cells against their cell-format entries, which the sheet holds until the
// table takes them over; it dumps what disagrees to the debug channel.
void validateCells(Walk &w) {
  CompactTable *table = w.table;
  // Lends the sheet's list to the table for the check alone, then puts back whatever the table
  // held before.
  ArrayListPtr *held = table->cellFormats;
  table->cellFormats = static_cast<ArrayListPtr *>(w.sheet->cellFormats);
  (void)CompactTable_validateTableStructure(table);
  table->cellFormats = held;
}

}  // namespace

// Drives the pass: allocate, recalculate for text output, walk the rows, clear lines in merged
// areas, hand the cells to the table, then clear lines in centred selections. The cell count must
// cover each cell that will be stored, since the array does not grow.
long addTableData(Excel_ImportContext *context, Excel_BoundSheet *sheet, CompactTable *table, uint32_t cellCount,
                  int32_t cellFlags) {
  Walk w{};
  w.context = context;
  w.sheet = sheet;
  w.table = table;
  w.cellFlags = cellFlags;
  w.locale = Pal_getLocale();
  void *outputData = nullptr;
  // A document with a text output function switches the whole pass to extraction, and no cell
  // array is made.
  w.output = Edr_getTextOutputFunction(context->document, &outputData) != nullptr;
  if (w.locale == nullptr) return Excel_Err_NoMemory;
  long err = 0;
  if (cellCount > 0 && !w.output) {
    w.array.cells = static_cast<CompactTable_CellData *>(Pal_Mem_calloc(cellCount, sizeof(CompactTable_CellData)));
    w.array.capacity = cellCount;
    if (sheet->mergedCount > 0)
      w.array.merges =
          static_cast<CompactTable_MergeArea *>(Pal_Mem_calloc(sheet->mergedCount, sizeof(CompactTable_MergeArea)));
    if (w.array.cells == nullptr || (sheet->mergedCount > 0 && w.array.merges == nullptr)) err = Excel_Err_NoMemory;
    for (uint16_t i = 0; i < sheet->mergedCount && err == 0; i++) {
      const Excel_MergedArea &m = sheet->merged[i];
      // The merge area takes its column before its row at both corners, unlike the cell addresses
      // in this code, which put the row first.
      w.array.merges[i] = CompactTable_MergeArea{m.firstColumn, m.firstRow, m.lastColumn, m.lastRow};
    }
    w.array.mergeCount = sheet->mergedCount;
  }
  // Has to come before the walk, which writes each formula cell's text as it reaches it.
  if (err == 0 && w.output) err = calculateForText(w, cellFlags);
  if (err == 0) err = walkRows(w);
  if (err == 0 && !w.output && sheet->mergedCount > 0) err = removeLinesInsideMergedCells(context, table, sheet);
  if (err == 0 && w.array.cells != nullptr) {
    CompactTable_CellStore *store = table->cells;
    store->cells = w.array.cells;
    store->count = w.array.count;
    store->capacity = w.array.capacity;
    store->mergeAreas = w.array.merges;
    store->mergeCount = w.array.mergeCount;
    store->mergeCapacity = w.array.mergeCount;
    // The store owns the cells and merge areas from here on. Emptying the array keeps the cleanup
    // below from freeing them if a later step fails.
    w.array = CellArray{};
    if (SSheet_validatesTables(context->ctx)) validateCells(w);
    // Works on the table's store, so it can run only after the hand-over.
    err = centreAcross(w);
  }
  if (err != 0) destroyTempBuffers(context->workbook, &w.array);
  // Needed on success and failure alike; the entries hold XF pointers and indices but own nothing
  // themselves.
  Pal_Mem_free(w.cache.entries);
  return err;
}
