// Chart references: formula texts parsed into records, read from "reference" elements, and the values of
// the cells they name read from the workbook.
#include "chart/references.h"

#include <algorithm>

#include "chart/errors.h"
#include "chart_internal.h"
#include "compacttable/address.h"
#include "compacttable/cellformat.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "edr/edrinternalapi.h"
#include "edr/text.h"
#include "pal/mem.h"
#include "pal/ustr.h"

using namespace chart_internal;

namespace {

constexpr int kMaxColumnLetters = 3;
// The largest column three letters can write: ZZZ.
constexpr int32_t kMaxLetteredColumn = 26 * 676 + 26 * 26 + 25;
constexpr char16_t kDeletedText[] = u"#REF";

// A cursor over the formula text after its "!", bounded by the text's length.
struct Cursor {
  const char16_t *at;
  const char16_t *end;
  bool atEnd() const { return at >= end; }
  char16_t peek() const { return atEnd() ? 0 : *at; }
  bool take(char16_t c) {
    if (peek() != c) return false;
    at++;
    return true;
  }
};

// ["$"] letters ["$"] digits into a relative flag and a value each, row first. False when it does not parse
// or lies beyond the largest sheet.
bool readAddress(Cursor &c, int32_t *rowRelative, int32_t *row, int32_t *columnRelative, int32_t *column) {
  *columnRelative = c.take(u'$') ? 0 : 1;
  int32_t letters[kMaxColumnLetters];
  int count = 0;
  while (c.peek() >= u'A' && c.peek() <= u'Z') {
    if (count == kMaxColumnLetters) return false;
    letters[count++] = *c.at++;
  }
  if (count == 0) return false;
  // The last letter counts from "A" = 0, the ones before it from "A" = 1.
  int32_t value = 0;
  for (int i = 0; i < count; i++) value = value * 26 + (letters[i] - (i + 1 == count ? u'A' : u'@'));
  if (value > Edr_Chart_Reference_MaxColumn) return false;
  *column = value;
  *rowRelative = c.take(u'$') ? 0 : 1;
  if (!(c.peek() >= u'0' && c.peek() <= u'9')) return false;
  int64_t number = 0;
  while (c.peek() >= u'0' && c.peek() <= u'9') {
    number = number * 10 + (*c.at++ - u'0');
    if (number > int64_t{Edr_Chart_Reference_MaxRow} + 1) return false;
  }
  *row = number > 0 ? static_cast<int32_t>(number - 1) : 0;
  return true;
}

long parse(const char16_t *text, int32_t length, Edr_Chart_Reference *reference) {
  if (length < 1 || text[0] != u'=') return chart_err::kRefused;
  reference->sheetOwned = Edr_Chart_Reference_OwnsSheet;
  reference->kind = Edr_Chart_Reference_None;
  const char16_t *end = text + length;
  const char16_t *bang = text + 1;
  while (bang < end && *bang != u'!') bang++;
  if (bang >= end) return chart_err::kRefused;
  reference->sheet = ustrndup(text + 1, static_cast<int>(bang - (text + 1)));
  if (reference->sheet == nullptr) return chart_err::kNoMemory;
  Cursor c{bang + 1, end};
  const bool deleted = c.take(u'#');
  int32_t *k = reference->coordinates;
  int32_t first[4];
  if (!readAddress(c, &first[0], &first[1], &first[2], &first[3])) return chart_err::kRefused;
  if (c.atEnd()) {
    for (int i = 0; i < 4; i++) k[i] = first[i];
    reference->kind = deleted ? Edr_Chart_Reference_DeletedCell : Edr_Chart_Reference_Cell;
    return 0;
  }
  int32_t last[4];
  if (!c.take(u':') || !readAddress(c, &last[0], &last[1], &last[2], &last[3]) || !c.atEnd())
    return chart_err::kRefused;
  const int32_t range[8] = {first[0], first[1], last[0], last[1], first[2], first[3], last[2], last[3]};
  for (int i = 0; i < 8; i++) k[i] = range[i];
  reference->kind = deleted ? Edr_Chart_Reference_DeletedRange : Edr_Chart_Reference_Range;
  return 0;
}

// The text after the sheet name as the record writes it: "!", "#" when deleted, then one or two addresses.
// Ten digits and three letters with two "$" make the longest address 15 units, so two with "!#:" fit in 34.
class AddressText {
 public:
  void put(char16_t c) {
    if (length_ < kRoom) text_[length_++] = c;
  }
  // ["$"] letters ["$"] row number; false for a part below 0 or past what the letters can write.
  bool address(int32_t rowRelative, int32_t row, int32_t columnRelative, int32_t column) {
    if (row < 0 || column < 0 || column > kMaxLetteredColumn) return false;
    if (columnRelative == 0) put(u'$');
    // One letter below 26, two below 702 (AAA), else three; the letters before the last count from A = 1.
    char16_t letters[kMaxColumnLetters];
    int count = 0;
    int64_t rest = column;
    letters[count++] = static_cast<char16_t>(u'A' + rest % 26);
    rest /= 26;
    while (rest > 0) {
      letters[count++] = static_cast<char16_t>(u'A' + (rest - 1) % 26);
      rest = (rest - 1) / 26;
    }
    while (count > 0) put(letters[--count]);
    if (rowRelative == 0) put(u'$');
    char16_t digits[12];
    int n = 0;
    for (int64_t number = int64_t{row} + 1; number > 0; number /= 10)
      digits[n++] = static_cast<char16_t>(u'0' + number % 10);
    while (n > 0) put(digits[--n]);
    return true;
  }
  const char16_t *text() const { return text_; }
  int length() const { return length_; }

 private:
  static constexpr int kRoom = 34;
  char16_t text_[kRoom];
  int length_ = 0;
};

// True when the record names the sheet: its name as written, or the name in quotes.
bool namesSheet(const Edr_Chart_Reference &reference, const char16_t *sheet) {
  if (reference.sheet == nullptr) return false;
  if (ustrcmp(reference.sheet, sheet) == 0) return true;
  const size_t length = ustrlen(reference.sheet), wanted = ustrlen(sheet);
  return length == wanted + 2 && reference.sheet[0] == u'\'' && reference.sheet[length - 1] == u'\'' &&
         ustrncmp(reference.sheet + 1, sheet, wanted) == 0;
}

// The grid sheet of the name, compared exactly or, for a quoted name, without its quotes; NULL with 0 when
// the workbook has none, 8 when the sheet is no grid.
long findSheet(CompactTable_Workbook *workbook, const char16_t *name, CompactTable **table) {
  *table = nullptr;
  const size_t length = ustrlen(name);
  const bool quoted = length >= 2 && name[0] == u'\'' && name[length - 1] == u'\'';
  for (CompactTable_Worksheet *sheet = workbook->sheets; sheet != nullptr; sheet = sheet->next) {
    if (sheet->name == nullptr) continue;
    const bool same = ustrcmp(sheet->name, name) == 0 || (quoted && ustrlen(sheet->name) == length - 2 &&
                                                          ustrncmp(sheet->name, name + 1, length - 2) == 0);
    if (!same) continue;
    if (sheet->kind != CompactTable_Sheet_Grid || sheet->content.table == nullptr) return chart_err::kRefused;
    *table = sheet->content.table;
    return 0;
  }
  return 0;
}

// The entry of one cell: numbers with their formatted text, strings, the text of a cell without a
// cell-format entry, an empty text for a value the grid does not keep, and 0 for anything else.
long cellValue(CompactTable_Workbook *workbook, CompactTable *table, int32_t row, int32_t column,
               Edr_Chart_Value *value) {
  *value = Edr_Chart_Value{Edr_Chart_Value_Number, 0.0, nullptr, 0};
  CompactTable_CellFormat *entry = nullptr;
  const char16_t *shown = nullptr;
  uint16_t xf = 0;
  if (long err = CompactTable_getFormattedCellValue(table, row, column, &entry, &shown, &xf); err != 0) return err;
  const char16_t *text = nullptr;
  if (entry == nullptr) {
    value->kind = Edr_Chart_Value_Text;
    text = shown;
  } else if (entry->kind == CompactTable_Value_Integer || entry->kind == CompactTable_Value_Double) {
    value->number = entry->kind == CompactTable_Value_Integer ? entry->value.integer : entry->value.number;
    text = shown;
  } else if (entry->kind == CompactTable_Value_RichString) {
    value->kind = Edr_Chart_Value_Text;
    text = entry->sharedString >= 0 ? CompactTable_SharedString_getString(workbook, entry->sharedString)
                                    : entry->value.richString.text;
    if (text == nullptr) text = shown;
  } else if (entry->kind == CompactTable_Value_Unsupported) {
    value->kind = Edr_Chart_Value_Text;
    text = u"";
  } else {
    return 0;
  }
  if (text == nullptr) return 0;
  // The grid's texts change with its cells, so the values keep copies.
  if ((value->text = ustrdup(text)) == nullptr) return chart_err::kNoMemory;
  value->ownsText = 1;
  return 0;
}

long refill(CompactTable_Workbook *workbook, const Edr_Chart_Reference &reference,
            Edr_Chart_ValuesContainer *container) {
  Edr_Chart_ValuesContainer fresh;
  Edr_Chart_ValuesContainer_initialise(&fresh);
  long err = 0;
  if (reference.kind == Edr_Chart_Reference_DeletedCell || reference.kind == Edr_Chart_Reference_DeletedRange) {
    Edr_Chart_Value deleted{Edr_Chart_Value_Number, 1.0, ustrdup(kDeletedText), 1};
    if (deleted.text == nullptr) return chart_err::kNoMemory;
    err = Edr_Chart_ValuesContainer_setSize(&fresh, 1);
    if (err == 0) err = Edr_Chart_ValuesContainer_appendValue(&deleted, &fresh);
    if (err != 0) Pal_Mem_free(deleted.text);
  } else {
    CompactTable *table = nullptr;
    if ((err = findSheet(workbook, reference.sheet, &table)) != 0 || table == nullptr) return err;
    const int32_t *k = reference.coordinates;
    const bool range = reference.kind == Edr_Chart_Reference_Range;
    const int32_t lastRow = range ? k[3] : k[1];
    const int32_t firstColumn = range ? k[5] : k[3], lastColumn = range ? k[7] : k[3];
    const int32_t top = std::min(k[1], lastRow), bottom = std::max(k[1], lastRow);
    const int32_t left = std::min(firstColumn, lastColumn), right = std::max(firstColumn, lastColumn);
    const int64_t cells = (int64_t{bottom} - top + 1) * (int64_t{right} - left + 1);
    if (cells > Edr_Chart_Reference_MaxRefreshCells) return 0;
    err = Edr_Chart_ValuesContainer_setSize(&fresh, static_cast<int32_t>(cells));
    for (int32_t row = top; err == 0 && row <= bottom; row++)
      for (int32_t column = left; err == 0 && column <= right; column++) {
        Edr_Chart_Value value;
        err = cellValue(workbook, table, row, column, &value);
        if (err == 0 && (err = Edr_Chart_ValuesContainer_appendValue(&value, &fresh)) != 0) Pal_Mem_free(value.text);
      }
  }
  if (err != 0) {
    Edr_Chart_ValuesContainer_finalise(&fresh);
    return err;
  }
  Edr_Chart_ValuesContainer_finalise(container);
  *container = fresh;
  return 0;
}

}  // namespace

void Edr_Chart_Reference_initialise(Edr_Chart_Reference *reference) {
  if (reference == nullptr) return;
  *reference = Edr_Chart_Reference{};
  reference->maxRow = Edr_Chart_Reference_MaxRow;
  reference->maxColumn = Edr_Chart_Reference_MaxColumn;
}

void Edr_Chart_Reference_finalise(Edr_Chart_Reference *reference) {
  if (reference == nullptr) return;
  if (reference->sheetOwned == Edr_Chart_Reference_OwnsSheet) Pal_Mem_free(reference->sheet);
  const int32_t maxRow = reference->maxRow, maxColumn = reference->maxColumn;
  *reference = Edr_Chart_Reference{};
  reference->maxRow = maxRow;
  reference->maxColumn = maxColumn;
}

long Edr_Chart_Reference_createFromString(const char16_t *text, int32_t length, Edr_Chart_Reference *reference) {
  if (text == nullptr || reference == nullptr) return chart_err::kNullArgument;
  Edr_Chart_Reference_finalise(reference);
  long err = parse(text, length, reference);
  if (err != 0) Edr_Chart_Reference_finalise(reference);
  return err;
}

long Edr_Chart_Reference_captureFromEdr(Edr *document, Edr_Object *group, char16_t **text, int32_t *length,
                                        Edr_Chart_SaveData **saveData) {
  if (document == nullptr || group == nullptr || text == nullptr || length == nullptr || *text != nullptr)
    return chart_err::kNullArgument;
  Children children(document, group);
  if (long err = children.error(); err != 0) return err;
  Edr_Object *first = children.current();
  if (first == nullptr) return 0;
  if (!Edr_Obj_isText(document, first)) return chart_err::kRefused;
  char16_t *copy = nullptr;
  if (long err = Edr_Obj_getText(document, first, &copy); err != 0) return err;
  // Model texts hold no NUL, so the copy's length is the text's.
  const size_t count = ustrlen(copy);
  if (count > INT32_MAX) {
    Pal_Mem_free(copy);
    return chart_err::kRefused;
  }
  *text = copy;
  *length = static_cast<int32_t>(count);
  if (saveData != nullptr) *saveData = saveDataOf(document, group);
  return 0;
}

long Edr_Chart_Reference_modifyValues(const char16_t *text, int32_t length, CompactTable_Workbook *workbook,
                                      Edr_Chart_ValuesContainer *container) {
  if (text == nullptr) return 0;
  if (workbook == nullptr || container == nullptr) return chart_err::kNullArgument;
  Edr_Chart_Reference reference;
  Edr_Chart_Reference_initialise(&reference);
  long err = Edr_Chart_Reference_createFromString(text, length, &reference);
  if (err == chart_err::kNoMemory) return err;
  if (err == 0 && reference.sheet != nullptr && reference.kind != Edr_Chart_Reference_None)
    err = refill(workbook, reference, container);
  else
    err = 0;
  Edr_Chart_Reference_finalise(&reference);
  return err;
}

long Edr_Chart_Reference_convertToString(const Edr_Chart_Reference *reference, char16_t **text) {
  if (reference == nullptr || text == nullptr) return chart_err::kNullArgument;
  const int32_t kind = reference->kind;
  if (kind < Edr_Chart_Reference_Cell || kind > Edr_Chart_Reference_DeletedRange) return chart_err::kRefused;
  const bool range = kind == Edr_Chart_Reference_Range || kind == Edr_Chart_Reference_DeletedRange;
  const int32_t *k = reference->coordinates;
  // Each address as {row-relative, row, column-relative, column}.
  const int32_t addresses[2][4] = {{k[0], k[1], range ? k[4] : k[2], range ? k[5] : k[3]}, {k[2], k[3], k[6], k[7]}};
  AddressText working;
  working.put(u'!');
  if (kind == Edr_Chart_Reference_DeletedCell || kind == Edr_Chart_Reference_DeletedRange) working.put(u'#');
  for (int i = 0; i < (range ? 2 : 1); i++) {
    const int32_t *a = addresses[i];
    if (a[1] > reference->maxRow || a[3] > reference->maxColumn) return chart_err::kRefused;
    if (i == 1) working.put(u':');
    if (!working.address(a[0], a[1], a[2], a[3])) return chart_err::kRefused;
  }
  const size_t sheetLength = reference->sheet != nullptr ? ustrlen(reference->sheet) : 0;
  const size_t total = 1 + sheetLength + static_cast<size_t>(working.length());
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((total + 1) * sizeof(char16_t)));
  if (out == nullptr) return chart_err::kNoMemory;
  out[0] = u'=';
  std::copy_n(reference->sheet != nullptr ? reference->sheet : u"", sheetLength, out + 1);
  std::copy_n(working.text(), working.length(), out + 1 + sheetLength);
  out[total] = 0;
  *text = out;
  return 0;
}

long Edr_Chart_Reference_updateTableStructure(Edr_Chart_Reference *reference, const char16_t *sheet,
                                              const CompactTable_Workbook *workbook, int32_t kind, int32_t index,
                                              int32_t count) {
  if (reference == nullptr || sheet == nullptr || workbook == nullptr) return chart_err::kRefused;
  if (!namesSheet(*reference, sheet)) return 0;
  int32_t *k = reference->coordinates;
  int exists = 1;
  switch (reference->kind) {
    case Edr_Chart_Reference_DeletedCell:
    case Edr_Chart_Reference_DeletedRange:
      return 0;
    case Edr_Chart_Reference_Cell: {
      CompactTable_CellAddress cell{k[1], k[3]};
      if (long err = CompactTable_CellAddress_adjustRange(&cell, nullptr, workbook, kind, index, count, &exists);
          err != 0)
        return err;
      if (exists == 0) {
        reference->kind = Edr_Chart_Reference_DeletedCell;
      } else {
        k[1] = cell.row;
        k[3] = cell.column;
      }
      return 0;
    }
    case Edr_Chart_Reference_Range: {
      CompactTable_CellAddress first{k[1], k[5]}, last{k[3], k[7]};
      if (long err = CompactTable_CellAddress_adjustRange(&first, &last, workbook, kind, index, count, &exists);
          err != 0)
        return err;
      if (exists == 0) {
        reference->kind = Edr_Chart_Reference_DeletedRange;
      } else {
        k[1] = first.row;
        k[5] = first.column;
        k[3] = last.row;
        k[7] = last.column;
      }
      return 0;
    }
    default:
      return chart_err::kRefused;
  }
}

namespace {

// Rewrites one "reference" group's formula for the change: a group without a formula text, or with a text
// that names no cells, is left alone.
long rewriteReference(Edr *document, Edr_Object *group, const char16_t *sheet, const CompactTable_Workbook *workbook,
                      int32_t kind, int32_t index, int32_t count) {
  Children children(document, group);
  if (long err = children.error(); err != 0) return err;
  Edr_Object *textObject = children.current();
  if (textObject == nullptr || !Edr_Obj_isText(document, textObject)) return 0;
  char16_t *formula = nullptr;
  if (long err = Edr_Obj_getText(document, textObject, &formula); err != 0) return err;
  long err = 0;
  if (formula != nullptr && formula[0] == u'=') {
    Edr_Chart_Reference reference;
    Edr_Chart_Reference_initialise(&reference);
    err = Edr_Chart_Reference_createFromString(formula, static_cast<int32_t>(ustrlen(formula)), &reference);
    // A formula the parser does not take (a union of areas, a defined name) has nothing a row or column
    // change could move; only running out of memory stops the walk.
    // A reference to another sheet keeps its text as it stands.
    if (err == chart_err::kRefused) {
      err = 0;
    } else if (err == 0 && reference.kind != Edr_Chart_Reference_None && namesSheet(reference, sheet)) {
      err = Edr_Chart_Reference_updateTableStructure(&reference, sheet, workbook, kind, index, count);
      reference.maxRow = workbook->maxRow;
      reference.maxColumn = workbook->maxColumn;
      char16_t *written = nullptr;
      if (err == 0) err = Edr_Chart_Reference_convertToString(&reference, &written);
      // The Text primitive records the replacement in the open change set and retires its old characters.
      if (err == 0 && ustrcmp(written, formula) != 0)
        err = Edr_Obj_setText(document, textObject, written, ustrlen(written));
      Pal_Mem_free(written);
    }
    Edr_Chart_Reference_finalise(&reference);
  }
  Pal_Mem_free(formula);
  return err;
}

}  // namespace

long Edr_Chart_updateTableStructure(Edr *document, const char16_t *sheet, const CompactTable_Workbook *workbook,
                                    int32_t kind, int32_t index, int32_t count) {
  if (document == nullptr || sheet == nullptr || workbook == nullptr) return chart_err::kNullArgument;
  Edr_Chart_Index *list = nullptr;
  long err = Edr_Chart_indexGroups(document, &list, Edr_Chart_Element_Reference);
  // The list borrows its groups from the tree: each is claimed while it is read and rewritten.
  for (Edr_Chart_Index *entry = list; err == 0 && entry != nullptr; entry = entry->next) {
    if ((err = Edr_Object_claimReference(document, entry->group)) != 0) break;
    err = rewriteReference(document, entry->group, sheet, workbook, kind, index, count);
    Edr_Obj_releaseHandle(document, entry->group);
  }
  Edr_Chart_destroyIndex(&list);
  return err;
}
