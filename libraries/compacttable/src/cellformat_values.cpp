// Cell formats and formatted values: storing an entry for a cell and formatting it into the cell's text and
// XF, the format of a cell, the text an editor shows, and the colour a format's section gives a cell.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cells_internal.h"
#include "compacttable/cellformat.h"
#include "compacttable/cellvalues.h"
#include "compacttable/formulas.h"
#include "compacttable/geometry.h"
#include "compacttable/numberformat.h"
#include "compacttable/services.h"
#include "compacttable/sharedstrings.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/context.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "text/uconv.h"

namespace {

using compacttable_internal::getOrCreateXFi;
using compacttable_internal::xfRecord;

// Below this a date serial's whole or fractional part counts as none.
constexpr double kEps = 1e-9;
// The built-in ids above this are the workbook's own formats.
constexpr uint16_t kLastBuiltInFormat = 163;
// The first id past the built-in ones. No string is looked up for it here: numberForEditing
// supplies its own together with the id.
constexpr uint16_t kCustomDateTime = 164;
// The General width of the editing renderings of dates and times.
constexpr uint32_t kEditWidth = 65;

// The pointer leads into the entry, so the entry must outlive any request that holds it. Text is
// handed over as the string pointer itself, the other kinds as the address of their union member.
// An empty entry falls to the default, so callers must handle that kind by themselves.
const void *valueOf(const CompactTable_CellFormat *e) {
  switch (e->kind) {
    case CompactTable_Value_Boolean:
    case CompactTable_Value_Integer:
      return &e->value.integer;
    case CompactTable_Value_Double:
      return &e->value.number;
    case CompactTable_Value_Text:
      return e->value.text;
    default:
      return &e->value.richString;
  }
}

// Zeroes the fields that are not set here, so a caller that fills in no format string or value
// leaves them null.
CompactTable_DataFormatRequest baseRequest(WenaxContext *ctx, const CompactTable *table) {
  CompactTable_DataFormatRequest r = {};
  r.context = ctx;
  r.locale = Pal_getLocale();
  r.bufferSize = table->workbook != nullptr && table->workbook->textBufferSize > 0
                     ? static_cast<uint32_t>(table->workbook->textBufferSize)
                     : compacttable_format::kDefaultBufferSize;
  return r;
}

// A width of 0 means that none is stored. The column is compared unsigned, so a negative one cast
// by the caller becomes huge and is turned away by the same test.
uint32_t storedColumnWidth(const CompactTable *table, uint32_t column) {
  const CompactTable_RowColInfo *info = table->info;
  if (info == nullptr || info->columnWidths == nullptr || column >= static_cast<uint32_t>(info->columnCount)) return 0;
  return info->columnWidths[column];
}

// The text of a decoded value as the cell owns it.
long decodeEntry(WenaxContext *ctx, const CompactTable_CellFormat *entry, const CompactTable *table, char16_t **text) {
  *text = nullptr;
  // Tested before the context, so an empty entry can be stored without one. It gives no text,
  // which is not an error.
  if (entry->kind == CompactTable_Value_Empty) return 0;
  // Must come before valueOf, whose default would read an unknown kind as a rich string.
  if (entry->kind > CompactTable_Value_LastStored) return compacttable_err::kBadArgument;
  if (ctx == nullptr) return compacttable_err::kMissingArgument;
  if (entry->kind == CompactTable_Value_Text && entry->value.text == nullptr) return 0;
  CompactTable_DataFormatRequest r = baseRequest(ctx, table);
  r.formatId = entry->formatIndex;
  r.formatString = CompactTable_Workbook_getFormatStringByIndex(table->workbook, entry->formatIndex);
  r.valueKind = entry->kind;
  r.value = valueOf(entry);
  r.flags = table->displayFlags;
  // The column width goes into the decoding, so the same number can give different text in another
  // column width. The text has to be made again when the width changes, which formatCellCol can do
  // for one column.
  r.generalWidth = storedColumnWidth(table, entry->column);
  CompactTable_SharedString out = {};
  long err = CompactTable_decodeXLSDataFormat(&r, &out);
  if (err != 0) {
    CompactTable_DataFormat_freeResult(&r, &out);
    return err;
  }
  if (entry->kind == CompactTable_Value_RichString && out.text == entry->value.richString.text) {
    // The value's own text: the cell keeps a copy of its own.
    out.text = nullptr;
    // A null source leaves the text null and still succeeds; only a failed copy of a real string
    // is an error.
    if (entry->value.richString.text != nullptr && (*text = ustrdup(entry->value.richString.text)) == nullptr)
      return compacttable_err::kNoMemory;
    return 0;
  }
  *text = out.text;
  return 0;
}

// The cell's XF in step with the entry's number format; a record shared with anything else is never changed,
// so a changed format finds or adds a record.
long syncXf(CompactTable *table, CompactTable_CellData *cell, CompactTable_CellFormat *entry) {
  CompactTable_Workbook *wb = table->workbook;
  // Without XF records there is nothing to match or copy, so the cell simply takes the entry's
  // index.
  if (wb == nullptr || wb->xfs == nullptr || wb->xfCount == 0) {
    cell->xfIndex = entry->xfIndex;
    return 0;
  }
  const CompactTable_XF *current = xfRecord(table, cell->xfIndex);
  if (current == nullptr) current = xfRecord(table, compacttable_internal::workbookDefaultXf(table));
  if (current == nullptr) {
    cell->xfIndex = entry->xfIndex;
    return 0;
  }
  // The second test matters when the default record stood in for a bad index. Its format may
  // match, but the cell would keep an index without a record, so that case goes on to
  // getOrCreateXFi and gets a real one.
  if (current->ifmt == entry->formatIndex && current == xfRecord(table, cell->xfIndex)) {
    entry->xfIndex = cell->xfIndex;
    return 0;
  }
  // Works on a copy, so the other cells using the record keep their format. For example, a cell on
  // a record with format 0 and an entry with format 14 leads to a search for the same record with
  // format 14; the index found or added goes into both the cell and the entry.
  CompactTable_XF xf = *current;
  xf.ifmt = entry->formatIndex;
  // The copied pointer goes with the previous format number and must not travel with the new one.
  xf.formatString = nullptr;
  uint16_t index = 0;
  long err = getOrCreateXFi(wb, &xf, &index);
  if (err != 0) return err;
  cell->xfIndex = index;
  entry->xfIndex = index;
  return 0;
}

// The covering cell's text with the pieces chained behind it, "'" first for a quote-prefixed cell.
char16_t *displayText(CompactTable *table, const CompactTable_CellAddress &at) {
  // Called without creating, so asking for the text never adds a cell. Null is returned for no
  // cell, for no text and for failed memory alike.
  const CompactTable_CellData *cell = CompactTable_getCellContainingAddress(table, &at, 0);
  if (cell == nullptr) return nullptr;
  size_t length = 0;
  for (const CompactTable_CellData *p = cell; p != nullptr; p = p->next) length += ustrlen(p->text);
  const CompactTable_XF *xf = xfRecord(table, cell->xfIndex);
  bool quote = xf != nullptr && (xf->editFlags & CompactTable_XF_QuotePrefix) != 0;
  if (length == 0 && !quote) return nullptr;
  // Two units beyond the text hold the quote and the terminator: "abc" with a quote needs 3 + 2 =
  // 5.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((length + 2) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  out[0] = 0;
  if (quote) ustrcpy(out, u"'");
  for (const CompactTable_CellData *p = cell; p != nullptr; p = p->next)
    if (p->text != nullptr) ustrcat(out, p->text);
  return out;
}

// The locale's date-and-time format with seconds.
long createDateTimeFormat(WenaxContext *ctx, char16_t **format) {
  *format = nullptr;
  char16_t *base = ctx != nullptr ? Pal_Properties_getString(ctx, ctx->properties, "Vorlix_excelLocaleDateAndTime",
                                                              nullptr)
                                  : nullptr;
  if (base == nullptr) return compacttable_err::kNoMemory;
  // A locale format that already shows seconds is handed on as it is, so they are not added twice.
  // In both cases the caller owns the returned string.
  if (ustrstrchar(base, ":ss") != nullptr) {
    *format = base;
    return 0;
  }
  *format = Ustring_appendChar(base, ":ss");
  if (*format == nullptr) {
    Pal_Mem_free(base);
    return compacttable_err::kNoMemory;
  }
  return 0;
}

// The caller has already chosen the format, flags and width; this adds the value and runs the
// decoder. Only integers and doubles are filled in. The output is written on success alone, so a
// caller must have set it to null beforehand.
long createStringBasedOnType(CompactTable_DataFormatRequest *r, const CompactTable_CellFormat *entry,
                             char16_t **out) {
  if (entry->kind == CompactTable_Value_Integer || entry->kind == CompactTable_Value_Double) {
    r->valueKind = entry->kind;
    r->value = valueOf(entry);
  }
  CompactTable_SharedString result = {};
  long err = CompactTable_decodeXLSDataFormat(r, &result);
  if (err != 0) {
    CompactTable_DataFormat_freeResult(r, &result);
    return err;
  }
  *out = result.text;
  return 0;
}

bool isDateId(uint16_t id) {
  return (id >= 14 && id <= 17) || id == 30 || id == 31 || (id >= 55 && id <= 58);
}
// 46 is left out because it counts hours past 24. Treating it as a time of day would lose whole
// days, so numberForEditing gives it a branch of its own.
bool isTimeId(uint16_t id) { return (id >= 18 && id <= 21) || id == 45 || id == 47; }

// The editing text of a number under the format index found for it.
long numberForEditing(WenaxContext *ctx, CompactTable *table, const CompactTable_CellFormat *entry, uint16_t id,
                      char16_t **out) {
  CompactTable_DataFormatRequest r = baseRequest(ctx, table);
  r.flags = 1;
  r.generalWidth = compacttable_format::kPlainGeneralWidth;
  char16_t *dateTime = nullptr;
  // Editing uses one rendering per family instead of the cell's own format. A date shown under id
  // 16 is edited under 14, and a time under 18 is edited under 21 so that its seconds stay
  // visible. Ids outside these families fall through to 0, the General format.
  if (isDateId(id)) {
    r.formatId = 14;
    r.generalWidth = kEditWidth;
    r.flags = 0;
  } else if (isTimeId(id)) {
    r.formatId = 21;
    r.generalWidth = kEditWidth;
  } else if (id == 22) {
    long err = createDateTimeFormat(ctx, &dateTime);
    if (err != 0) return err;
    r.formatId = kCustomDateTime;
    r.formatString = dateTime;
  } else if (id == 46) {
    r.formatId = 46;
    r.generalWidth = kEditWidth;
  } else {
    r.formatId = 0;
  }
  // The date-and-time branch has already set its string; looking up id 164 here would replace it
  // with whatever the workbook keeps under that number.
  if (r.formatString == nullptr)
    r.formatString = CompactTable_Workbook_getFormatStringByIndex(table->workbook, r.formatId);
  long err = createStringBasedOnType(&r, entry, out);
  // The request borrows this string, so it can be freed only after the decoding. In the other
  // branches it is still null.
  Pal_Mem_free(dateTime);
  return err;
}

// Finds the code to print, turns it into UTF-8, converts that to UTF-16 and puts "=" in front.
// Stored text is used directly, while bytecode goes through the engine's printer. The caller owns
// the result.
long formulaText(WenaxContext *ctx, CompactTable *table, const CompactTable_CellFormula *formula, char16_t **out) {
  char *utf8 = nullptr;
  bool owned = false;
  const CompactTable_CellFormula *code = formula;
  // A member of a shared formula has no code of its own and reads its master's. Data tables use
  // the same length mark but are kept out of this.
  if (formula->length == CompactTable_FormulaLength_Shared && formula->kind != CompactTable_Formula_DataTable &&
      formula->buffer.master != nullptr)
    code = formula->buffer.master;
  // This text still belongs to the formula, so owned stays false and it is not freed below.
  if (code->length == CompactTable_FormulaLength_Text) {
    utf8 = code->buffer.text;
  } else if (code->length != CompactTable_FormulaLength_Shared && code->buffer.bytecode != nullptr) {
    const CompactTable_EngineServices *engine = CompactTable_engineServices();
    if (engine == nullptr || engine->printFormula == nullptr) return compacttable_err::kBadArgument;
    CompactTable_Workbook *wb = table->workbook;
    const int32_t maxColumn = wb != nullptr ? wb->maxColumn : CompactTable_Xls_MaxColumn;
    const uint8_t *bytecode = code->buffer.bytecode;
    uint8_t *moved = nullptr;
    // A member that reads its master's bytecode prints it with the relative references moved to its cell.
    if (code != formula) {
      // Asks for at least one byte, because malloc(0) may return null and would look like a
      // failure.
      moved = static_cast<uint8_t *>(Pal_Mem_malloc(code->allocated > 0 ? code->allocated : 1));
      if (moved == nullptr) return compacttable_err::kNoMemory;
      // The references are moved in place, so the work is done on a copy. Changing the master's
      // bytes would shift the formula for the master and the other members.
      std::memcpy(moved, code->buffer.bytecode, code->allocated);
      // With the master in A1 and the member in A3, a relative reference to B1 is moved to B3
      // before printing.
      long err = compacttable_internal::moveSharedReferences(moved, code->length, code->address, formula,
                                                             maxColumn == CompactTable_Xls_MaxColumn);
      if (err != 0) {
        Pal_Mem_free(moved);
        return err;
      }
      bytecode = moved;
    }
    long err = engine->printFormula(wb, bytecode, code->length, code->allocated, maxColumn,
                                    wb != nullptr ? wb->maxRow : CompactTable_Xls_MaxRow, 0, &utf8, ctx);
    // Freed before the error test so that both outcomes release the copy.
    Pal_Mem_free(moved);
    if (err != 0) return err;
    owned = true;
  }
  char16_t *text = nullptr;
  // A formula that offers neither text nor bytecode skips the conversion and comes out as a lone
  // "=".
  long err = utf8 != nullptr ? Uconv_toUnicode(utf8, &text, Uconv_Utf8, ctx) : 0;
  if (owned) Pal_Mem_free(utf8);
  if (err != 0) return err;
  *out = ustrconcat(u"=", text != nullptr ? text : u"", nullptr);
  Pal_Mem_free(text);
  return *out == nullptr ? compacttable_err::kNoMemory : 0;
}

}  // namespace

// Brings the grid cell in line with the entry: the old text is released, the value decoded, the XF
// matched and the new text stored. The entry stays the caller's, but its xfIndex may be rewritten
// by syncXf. A nonzero create allows a missing cell to be added.
long compacttable_internal::formatCell(WenaxContext *ctx, CompactTable_CellFormat *entry, CompactTable *table,
                                       int create) {
  if (entry == nullptr || table == nullptr) return compacttable_err::kMissingArgument;
  bool shared = entry->kind == CompactTable_Value_RichString && entry->sharedString != -1;
  // Reformatting an existing column passes create as 0 and leaves rich strings alone, so the cell
  // keeps the text it has.
  if (!create && entry->kind == CompactTable_Value_RichString) return 0;
  CompactTable_CellAddress at = {static_cast<int32_t>(entry->row), static_cast<int32_t>(entry->column)};
  CompactTable_CellData *cell = CompactTable_getCellContainingAddress(table, &at, create);
  if (cell == nullptr) return compacttable_err::kNoMemory;
  CompactTable_Workbook *wb = table->workbook;
  // A cell that shows the entry's shared string already keeps its reference.
  bool keeps = shared && cell->type == CompactTable_CellType_SharedString && cell->sharedString == entry->sharedString &&
               cell->next == nullptr;
  // Must run before the type, string index and text are overwritten, since they tell what the cell
  // holds. When the cell keeps its shared string, releasing it could drop the last reference to a
  // string still in use.
  if (!keeps) releaseCellTexts(wb, cell);
  char16_t *text = nullptr;
  long err = 0;
  if (!shared) {
    err = decodeEntry(ctx, entry, table, &text);
    if (err != 0) return err;
  }
  err = syncXf(table, cell, entry);
  if (err != 0) {
    // The decoded text is not in the cell yet, so nothing else would free it.
    Pal_Mem_free(text);
    return err;
  }
  if (shared) {
    // One reference per cell: a cell that kept its string already counts, and another addRef would
    // leave one that is never given back.
    if (!keeps) CompactTable_SharedString_addRef(wb, entry->sharedString);
    cell->type = CompactTable_CellType_SharedString;
    cell->sharedString = entry->sharedString;
    // The text is the workbook's and only borrowed. The SharedString type tells this case from a
    // cell with text of its own, which has index -1.
    cell->text = const_cast<char16_t *>(CompactTable_SharedString_getString(wb, entry->sharedString));
  } else {
    cell->type = entry->kind == CompactTable_Value_Empty ? CompactTable_CellType_Empty : CompactTable_CellType_Text;
    cell->sharedString = -1;
    cell->text = text;
  }
  return 0;
}

// The list is sorted by row first, so the entries of one column lie scattered and the whole list
// is walked. A failing entry does not stop the walk; the first error is returned at the end.
long compacttable_internal::formatCellCol(WenaxContext *ctx, CompactTable *table, int32_t column) {
  if (table == nullptr || table->cellFormats == nullptr) return 0;
  ArrayListPtr *list = table->cellFormats;
  long first = 0;
  for (int32_t i = 0; i < list->count; i++) {
    auto *e = static_cast<CompactTable_CellFormat *>(list->items[i]);
    if (e->column != static_cast<uint32_t>(column)) continue;
    long err = formatCell(ctx, e, table, 0);
    if (first == 0) first = err;
  }
  return first;
}

// Takes over the entry, also on failure. The order matters: the format is settled against the old
// entry, the cell is formatted, the entry goes into the list, and only then are the width and
// colour worked out from what is stored.
long CompactTable_setCellFormat(WenaxContext *ctx, CompactTable *table, CompactTable_CellFormat *entry, int32_t mode,
                                int *changed, int refit) {
  if (changed != nullptr) *changed = 0;
  if (table == nullptr || entry == nullptr) {
    CompactTable_CellFormat_destroy(entry);
    return compacttable_err::kMissingArgument;
  }
  CompactTable_CellAddress at = {static_cast<int32_t>(entry->row), static_cast<int32_t>(entry->column)};
  const CompactTable_CellFormat *old = CompactTable_findCellFormat(table->cellFormats, &at);
  // KeepCustom protects only a format other than 0. With an old format of 14 and a new one of 2,
  // 14 stays; with an old format of 0, the new 2 is taken. Keep holds on to the old one in both
  // cases.
  if (old != nullptr && (mode == CompactTable_SetFormat_Keep ||
                         (mode == CompactTable_SetFormat_KeepCustom && old->formatIndex != 0))) {
    entry->formatIndex = old->formatIndex;
    entry->xfIndex = old->xfIndex;
  }
  // Comes before the append for two reasons: syncXf settles the xfIndex that the append compares
  // and stores, and the append may free the entry.
  long err = compacttable_internal::formatCell(ctx, entry, table, 1);
  if (err != 0) {
    CompactTable_CellFormat_destroy(entry);
    return err;
  }
  // Saved now, because the entry may be gone after the next call. The address was copied into at
  // for the same reason.
  uint32_t kind = entry->kind;
  int listChanged = 0;
  err = CompactTable_appendFormat(&table->cellFormats, entry, &listChanged);
  // The append has already destroyed the entry on failure, so destroying it here would free it
  // twice.
  if (err != 0) return err;
  if (listChanged) {
    const CompactTable_CellFormat *stored = CompactTable_findCellFormat(table->cellFormats, &at);
    if (stored != nullptr) kind = stored->kind;
  }
  // Only numbers cause a refit. An error from here on leaves the entry stored, as the list already
  // owns it.
  if (refit == 1 && (kind == CompactTable_Value_Integer || kind == CompactTable_Value_Double)) {
    err = CompactTable_resizeColumnToFitContent(ctx, table, at.column, CompactTable_FitBoth);
    if (err != 0) return err;
  }
  int colourChanged = 0;
  // Looks the entry up in the list by address, so it has to follow the append.
  err = CompactTable_updateCellColor(ctx, table, &at, &colourChanged);
  if (changed != nullptr) *changed = listChanged || colourChanged;
  return err;
}

// The entry and text are borrowed from the table and must not be freed. The entry is looked up at
// the exact address, but the text and XF come from the cell covering it, so inside a merged area
// the entry can be null while the text is not. Without a cell the XF is the workbook's default.
long CompactTable_getFormattedCellValue(CompactTable *table, int32_t row, int32_t column, CompactTable_CellFormat **entry,
                                        const char16_t **text, uint16_t *xf) {
  if (table == nullptr || (entry == nullptr && text == nullptr && xf == nullptr))
    return compacttable_err::kMissingArgument;
  CompactTable_CellAddress at = {row, column};
  if (entry != nullptr) *entry = CompactTable_findCellFormat(table->cellFormats, &at);
  const CompactTable_CellData *cell = CompactTable_getCellContainingAddress(table, &at, 0);
  if (text != nullptr) *text = cell != nullptr ? cell->text : nullptr;
  if (xf != nullptr) *xf = cell != nullptr ? cell->xfIndex : compacttable_internal::workbookDefaultXf(table);
  return 0;
}

// The entry's format index comes first; the XF of the cell at the address serves only when there
// is no entry. If neither exists, the result is 0 with the outputs cleared, so callers must test
// the outputs as well as the return value.
long CompactTable_findFormat(void *unused, CompactTable *table, const CompactTable_CellAddress *address,
                             CompactTable_CellFormat **entry, char16_t **formatString, uint32_t *formatIndex) {
  (void)unused;
  if (entry != nullptr) *entry = nullptr;
  if (formatString != nullptr) *formatString = nullptr;
  if (formatIndex != nullptr) *formatIndex = 0;
  if (table == nullptr || address == nullptr || table->workbook == nullptr || table->workbook->formatStrings == nullptr)
    return 0;
  CompactTable_Workbook *wb = table->workbook;
  uint16_t id = 0;
  CompactTable_CellFormat *e = CompactTable_findCellFormat(table->cellFormats, address);
  if (e != nullptr) {
    id = e->formatIndex;
  } else {
    const CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, address, 0);
    const CompactTable_XF *xf = cell != nullptr ? xfRecord(table, cell->xfIndex) : nullptr;
    if (xf == nullptr) return 0;
    id = xf->ifmt;
  }
  // The entry and index are written before the string is looked up. CompactTable_getCellContent
  // relies on this: when no string is found it ignores the error and goes on with these two.
  if (entry != nullptr) *entry = e;
  if (formatIndex != nullptr) *formatIndex = id;
  const char16_t *s = CompactTable_Workbook_getFormatStringByIndex(wb, id);
  if (s == nullptr) return compacttable_err::kNoMemory;
  // The string is a copy that the caller must free, while the entry stays the list's.
  if (formatString != nullptr && (*formatString = ustrdup(s)) == nullptr) return compacttable_err::kNoMemory;
  return 0;
}

// Reads the format from the XF of the covering cell, or from the default XF, and not from the
// entry as CompactTable_findFormat does. The caller owns the returned copy.
long CompactTable_getCellFormatString(void *unused, CompactTable *table, const CompactTable_CellAddress *address,
                                      char16_t **out) {
  (void)unused;
  if (out == nullptr) return compacttable_err::kMissingArgument;
  *out = nullptr;
  if (table == nullptr || address == nullptr) return compacttable_err::kMissingArgument;
  uint16_t xfi = 0;
  // The result can be ignored: the table is known to be non-null and an XF is asked for, so the
  // call has no failing path left.
  CompactTable_getFormattedCellValue(table, address->row, address->column, nullptr, nullptr, &xfi);
  const CompactTable_XF *xf = xfRecord(table, xfi);
  const char16_t *s = xf != nullptr ? CompactTable_Workbook_getFormatStringByIndex(table->workbook, xf->ifmt) : nullptr;
  // An index without a format string gives the same error as a failed copy.
  if (s == nullptr || (*out = ustrdup(s)) == nullptr) return compacttable_err::kNoMemory;
  return 0;
}

// Tries three sources in turn: a formula gives its source text, a number is rendered for editing,
// and anything else gives the text on display. The caller owns the result, which may be null with
// a return of 0 when the cell has nothing to show.
long CompactTable_getCellContent(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                 char16_t **out) {
  if (out == nullptr) return compacttable_err::kMissingArgument;
  *out = nullptr;
  if (table == nullptr || address == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_CellAddress at = *address;
  // Starts from the given address and moves to that of the covering cell, so any address in a
  // merged area leads to the same formula and entry.
  CompactTable_getAddressOfCellContainingAddress(table, address, &at, nullptr);
  if (const CompactTable_CellFormula *formula = CompactTable_findCellFormula(table, &at))
    return formulaText(ctx, table, formula, out);

  CompactTable_CellFormat *entry = nullptr;
  char16_t *format = nullptr;
  uint32_t found = 0;
  long err = CompactTable_findFormat(nullptr, table, &at, &entry, &format, &found);
  if (err != 0 && format == nullptr) err = 0;  // no string for the index: the entry's own index serves
  if (err != 0) return err;
  uint16_t id = entry != nullptr ? entry->formatIndex : static_cast<uint16_t>(found);
  int isDate = 0;
  // For dates the value, not the cell's own format, picks the editing format, so no part of it is
  // hidden. 45000.25 has both parts and gives 22, 45000 gives 14 and 0.25 gives 21. A cell that
  // shows only the date of 45000.25 is thus still edited with its time.
  if (format != nullptr && CompactTable_isDTFormat(&isDate, format) == 0 && isDate) {
    double v = 0;
    if (entry != nullptr && entry->kind == CompactTable_Value_Double) v = entry->value.number;
    if (entry != nullptr && entry->kind == CompactTable_Value_Integer) v = entry->value.integer;
    // Elapsed hours or fractional seconds are tested first: 1.5 becomes a full date and time under
    // 22, while 0.5 stays a duration under 46.
    if (ustrstrchar(format, "[h]") != nullptr || ustrstrchar(format, ".0") != nullptr)
      id = v >= 1 ? 22 : 46;
    else if (std::floor(v) < kEps)
      id = 21;
    else if (v - std::floor(v) < kEps)
      id = 14;
    else
      id = 22;
  }
  Pal_Mem_free(format);
  bool number = entry != nullptr && (entry->kind == CompactTable_Value_Integer || entry->kind == CompactTable_Value_Double);
  // Custom dates never get here, as their id was replaced by 14, 21, 22 or 46 above. What remains
  // is a custom number format, whose decoration has no place in an editor: an integer is printed
  // as plain digits and a double falls back to General.
  if (number && id > kLastBuiltInFormat) {
    if (entry->kind == CompactTable_Value_Integer) {
      // A 32-bit integer takes at most 11 characters, as in -2147483648, plus the terminator.
      char digits[16];
      std::snprintf(digits, sizeof digits, "%d", entry->value.integer);
      *out = ustrdupchar(digits);
      return *out == nullptr ? compacttable_err::kNoMemory : 0;
    }
    id = 0;
  } else if (!number) {
    *out = displayText(table, at);
    // Null text is passed on as success, so an empty cell is not an error.
    return 0;
  }
  return numberForEditing(ctx, table, entry, id, out);
}

// Derives the cell's alternative colour from its value. The value picks a section of the format,
// and a colour named there is set in the cell's style rule; otherwise an earlier one is removed.
// With 0;[Red]0, a value of -5 gets red, and changing it to 5 takes the red away again. The cell
// is written only when its rule really changes.
long CompactTable_updateCellColor(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                  int *changed) {
  (void)ctx;
  if (changed != nullptr) *changed = 0;
  if (table == nullptr || address == nullptr) return compacttable_err::kMissingArgument;
  const CompactTable_CellFormat *entry = CompactTable_findCellFormat(table->cellFormats, address);
  if (entry == nullptr || entry->kind == CompactTable_Value_Text) return 0;
  const char16_t *format = CompactTable_Workbook_getFormatStringByIndex(table->workbook, entry->formatIndex);
  if (format == nullptr) return 0;
  int section = CompactTable_getFmtSectionFromCellValue(valueOf(entry), entry->kind);
  const char16_t *start = format;
  // Moves start forward to the chosen section; format keeps the beginning for the comparison
  // below.
  CompactTable_getFormattingStringSection(&start, section);
  Edr_Style_Color colour = {};
  // A section the format does not have gives no colour beyond the numbers' first.
  bool missing = section >= 3 && start == format;
  bool coloured = !missing && CompactTable_getFormatColor(start, &colour) != 0;

  Edr_StyleRule *rule = nullptr;
  long err = CompactTable_getCellAttributes(table, address, &rule, 0);
  // A cell without attributes starts from an empty rule, so both branches below have one to work
  // on.
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  int ruleChanged = 0;
  if (coloured) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_WenaxAltColor, &colour);
    err = Edr_StyleRule_addPropertyUnique(rule, &p, &ruleChanged);
  } else {
    err = Edr_StyleRule_removeProperty(rule, Edr_Style_PropertyType_WenaxAltColor, &ruleChanged);
  }
  // An unchanged rule is dropped instead of stored, and changed stays 0, so
  // CompactTable_setCellFormat does not report a change for a colour that was already there.
  if (err != 0 || !ruleChanged) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  err = CompactTable_setCellAttributes(nullptr, table, address, &rule, nullptr);
  if (err == 0 && changed != nullptr) *changed = 1;
  return err;
}
