// The workbook part: the workbook with XLSX limits, the date system, the sheet list, the workbook views and
// the external-reference table of the sheets.
#include "spreadsheetml/workbook.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"

#include "compacttable/workbook.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"
#include "ssheet/refs.h"
#include "text/utf8.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t S = Ooxml_Ns_SpreadsheetMain;

// A decimal integer with an optional sign and nothing after it.
bool parseInteger(const char *text, int64_t *value) {
  // Accepts "-12" and "+7" but refuses an empty string, a lone sign, leading blanks and "12a". The
  // value is left untouched on failure, so callers can preset it.
  if (text == nullptr) return false;
  const char *p = text;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    // Tests before multiplying, so the magnitude never exceeds INT32_MAX. With v at 214748364 a
    // following 7 passes, as (2147483647 - 7) / 10 is 214748364; a following 8 gives 214748363 and
    // is refused.
    if (v > (INT32_MAX - (*p - '0')) / 10) return false;
    v = v * 10 + (*p - '0');
  }
  if (*p != '\0') return false;
  *value = negative ? -v : v;
  return true;
}

// An integer attribute, 0 when it is none.
int64_t integerOf(const char *text) {
  // Text that is no integer is indistinguishable from "0" here. Callers that must tell the two
  // apart, as the sheetId branch does, use parseInteger directly.
  int64_t v = 0;
  return parseInteger(text, &v) ? v : 0;
}

bool is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The local part of a qualified attribute name.
const char *localName(const char *name) {
  // "r:id" gives "id". A name without a colon comes back as the same pointer, which
  // Ssml_Workbook_addSheet relies on to recognise an unqualified name.
  const char *colon = std::strchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

// The match is exact and case-sensitive; unknown text gives 0.
int32_t visibilityOf(const char *value) {
  if (is(value, "visible")) return Ssml_Sheet_Visible;
  if (is(value, "hidden")) return Ssml_Sheet_Hidden;
  if (is(value, "veryHidden")) return Ssml_Sheet_VeryHidden;
  return 0;
}

// Takes over the entry. Document order is kept because Ssml_Workbook_endSheets derives the sheet
// positions from it.
void appendSheet(Ssml_Translate_Context *ctx, Ssml_SheetEntry *entry) {
  Ssml_SheetEntry **tail = &ctx->sheets;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
}

}  // namespace

// Accepts exactly "1" and "true". Null and other spellings such as "TRUE" count as false.
int Ssml_Utils_isTrue(const char *value) {
  return value != nullptr && (is(value, "1") || is(value, "true")) ? 1 : 0;
}

// Values a view has before its attributes are read. The scroll bars, the sheet tabs and the date
// grouping start switched on, while their "present" companions stay 0 from the calloc. The caller
// owns the result.
Ssml_WorkbookView *Ssml_Workbook_createWorkbookViewInfo(void) {
  auto *view = static_cast<Ssml_WorkbookView *>(Pal_Mem_calloc(1, sizeof(Ssml_WorkbookView)));
  if (view == nullptr) return nullptr;
  view->showHorizontalScroll = 1;
  view->showVerticalScroll = 1;
  view->showSheetTabs = 1;
  // Values read from the file are narrowed to 16 bits, so this one can remain only where the
  // attribute did not come.
  view->xWindow = 0x7FFFFFFF;
  view->yWindow = 0x7FFFFFFF;
  view->windowWidth = view->windowHeight = view->tabRatio = view->firstSheet = view->activeTab = 0xFFFF;
  view->autoFilterDateGrouping = 1;
  return view;
}

void Ssml_Workbook_readWorkbookViewInfo(Ssml_WorkbookView *view, const char **attributes) {
  if (view == nullptr || attributes == nullptr) return;
  // Attributes come as name and value pairs closed by a null. Names not listed are ignored, a
  // repeated one overwrites the earlier value, and text that is no integer is stored as 0.
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    // Records that the attribute was there besides its value, so that showSheetTabs="1" written in
    // the file can be told from the same value set as a default.
    auto flag = [&](int32_t *field, int32_t *present) {
      *field = Ssml_Utils_isTrue(value);
      *present = 1;
    };
    if (is(name, "xWindow"))
      view->xWindow = static_cast<uint16_t>(integerOf(value));
    else if (is(name, "yWindow"))
      view->yWindow = static_cast<uint16_t>(integerOf(value));
    else if (is(name, "tabRatio"))
      view->tabRatio = static_cast<uint16_t>(integerOf(value));
    else if (is(name, "minimized"))
      flag(&view->minimized, &view->minimizedPresent);
    else if (is(name, "activeTab"))
      view->activeTab = static_cast<uint16_t>(integerOf(value));
    else if (is(name, "visibility"))
      view->visibility = visibilityOf(value);
    else if (is(name, "firstSheet"))
      view->firstSheet = static_cast<uint16_t>(integerOf(value));
    else if (is(name, "windowWidth"))
      view->windowWidth = static_cast<uint16_t>(integerOf(value));
    else if (is(name, "windowHeight"))
      view->windowHeight = static_cast<uint16_t>(integerOf(value));
    else if (is(name, "showSheetTabs"))
      flag(&view->showSheetTabs, &view->showSheetTabsPresent);
    else if (is(name, "showVerticalScroll"))
      flag(&view->showVerticalScroll, &view->showVerticalScrollPresent);
    else if (is(name, "showHorizontalScroll"))
      flag(&view->showHorizontalScroll, &view->showHorizontalScrollPresent);
    else if (is(name, "autoFilterDateGrouping"))
      flag(&view->autoFilterDateGrouping, &view->autoFilterDateGroupingPresent);
  }
}

Ssml_SheetEntry *Ssml_Workbook_createSheetEntry(void) {
  auto *entry = static_cast<Ssml_SheetEntry *>(Pal_Mem_calloc(1, sizeof(Ssml_SheetEntry)));
  if (entry == nullptr) return nullptr;
  // The properties object is allocated with the entry, and the entry is given up if that fails; a
  // caller therefore never holds an entry without properties.
  entry->properties.data = Ssml_AttachedObj_SheetProperties_create();
  if (entry->properties.data == nullptr) {
    Pal_Mem_free(entry);
    return nullptr;
  }
  entry->state = Ssml_Sheet_Visible;
  // Stands for a sheet element without a type attribute, which is how an ordinary worksheet is
  // told from the other kinds.
  entry->kind = Ssml_Sheet_Worksheet;
  entry->properties.type = ssml_attached::kSheetProperties;
  // The first corner is cell 0, 0 from the calloc, so the properties span the whole sheet.
  entry->properties.last = Ssml_CellRef{SSheet_MaxRow, SSheet_MaxColumn};
  return entry;
}

// Frees what the entry owns but does not follow its next pointer: an entry already in the list
// must be unlinked first, and a list has to be walked by the caller.
void Ssml_Workbook_destroySheetEntry(Ssml_SheetEntry *entry) {
  if (entry == nullptr) return;
  for (char16_t *text : {entry->name, entry->relId, entry->vmlPart, entry->headerText, entry->footerText})
    Pal_Mem_free(text);
  // Rows and columns are arrays of pointers to separately allocated records, so each record goes
  // before its array.
  for (int32_t i = 0; entry->rows != nullptr && i < entry->rowCount; i++) Pal_Mem_free(entry->rows[i]);
  Pal_Mem_free(entry->rows);
  for (uint16_t i = 0; entry->columns != nullptr && i < entry->columnCount; i++) Pal_Mem_free(entry->columns[i]);
  Pal_Mem_free(entry->columns);
  // The attached object is embedded in the entry; its data is released here and its own storage
  // goes with the entry.
  Ssml_AttachedObj_destroyObjData(&entry->properties);
  Pal_Mem_free(entry);
}

// ---- The operations on the context --------------------------------------------------------------------------

void Ssml_Workbook_startWorkbook(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  // The palette and the default formats are written into the new workbook, so creation comes first
  // and each step runs only if the ones before it succeeded.
  long err = CompactTable_Workbook_create(1, &ctx->workbook);
  if (err == 0) err = SSheet_Palette_copyDefault(SSheet_PaletteBytes, ctx->workbook->palette);
  if (err == 0) err = SSheet_Format_setDefaultFormats(ctx->workbook, ctx->engine);
  if (err != 0) Ssml_Translate_setError(ctx, nullptr, err);
}

// The flag is only ever set here. date1904="0" leaves it as it was.
void Ssml_Workbook_processProperties(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx == nullptr || attributes == nullptr) return;
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], "date1904") && Ssml_Utils_isTrue(attributes[i + 1]))
      ctx->sheetFlags |= Ssml_SheetFlag_Date1904;
}

void Ssml_Workbook_addWorkbookView(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx == nullptr) return;
  Ssml_WorkbookView *view = Ssml_Workbook_createWorkbookViewInfo();
  if (view == nullptr) {
    Ssml_Translate_setError(ctx, nullptr, Ssml_Err_NoMemory);
    return;
  }
  // Null attributes are accepted, in which case the view joins the list with its defaults.
  Ssml_Workbook_readWorkbookViewInfo(view, attributes);
  Ssml_WorkbookView **tail = &ctx->workbookViews;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = view;
}

// Builds a complete entry first and appends it last, so the list never holds a half-read sheet.
// Until then each failure path must destroy the entry.
void Ssml_Workbook_addSheet(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx == nullptr) return;
  Ssml_SheetEntry *entry = Ssml_Workbook_createSheetEntry();
  if (entry == nullptr) {
    Ssml_Translate_setError(ctx, nullptr, Ssml_Err_NoMemory);
    return;
  }
  // Failures are noted and the loop runs on, which leaves the cleanup to one place below instead
  // of each branch.
  bool badId = false, failed = false;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "name")) {
      // A repeated attribute replaces the earlier copy, which would otherwise leak.
      Pal_Mem_free(entry->name);
      entry->name = Ustring_utf8ToUnicode(value);
      failed = failed || entry->name == nullptr;
    } else if (is(name, "sheetId")) {
      int64_t id = 0;
      // Marks an id that is present but unreadable, such as "abc" or "". An element with no
      // sheetId at all keeps 0 and stays in the list.
      if (parseInteger(value, &id))
        entry->sheetId = static_cast<int32_t>(id);
      else
        badId = true;
    } else if (Ssml_Utils_isRelId(ctx, name)) {
      Pal_Mem_free(entry->relId);
      entry->relId = Ustring_utf8ToUnicode(value);
      failed = failed || entry->relId == nullptr;
    } else if (is(name, "state")) {
      // Unknown states count as visible, so a sheet is not hidden by a value this code does not
      // know.
      entry->state = is(value, "hidden")       ? Ssml_Sheet_Hidden
                     : is(value, "veryHidden") ? Ssml_Sheet_VeryHidden
                                               : Ssml_Sheet_Visible;
    } else if (is(localName(name), "type") && name == localName(name)) {
      // The pointer comparison holds only for a name without a prefix, so "type" matches and
      // "x:type" does not. Ssml_Workbook_endSheets gives no position to a sheet of the Other kind.
      entry->kind = is(value, "chartsheet") ? Ssml_Sheet_Chartsheet : Ssml_Sheet_Other;
    }
  }
  // Tested before the bad id: running out of memory ends the import even for a sheet that would
  // have been passed over.
  if (failed) {
    Ssml_Workbook_destroySheetEntry(entry);
    Ssml_Translate_setError(ctx, nullptr, Ssml_Err_NoMemory);
    return;
  }
  // A sheet without a usable id is passed over rather than ending the import.
  if (badId) {
    Ssml_Workbook_destroySheetEntry(entry);
    // The count is the trace left by the dropped sheet, since no error is set for it.
    ctx->skippedSheetIds++;
    return;
  }
  appendSheet(ctx, entry);
}

// Gives each worksheet and chart sheet one entry in the workbook's external-reference table. It
// has to run after the last sheet was added, which is why it hangs on the end of the sheets
// element.
void Ssml_Workbook_endSheets(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->workbook == nullptr) return;
  CompactTable_Workbook *workbook = ctx->workbook;
  // A table that already exists is kept, so a second call changes nothing.
  if (workbook->externSheets != nullptr) return;
  uint32_t count = 0;
  for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next)
    if (e->kind == Ssml_Sheet_Worksheet || e->kind == Ssml_Sheet_Chartsheet) count++;
  if (count == 0) return;
  // Both counts are 16-bit fields in the workbook; one more than they hold is reported as an error
  // instead of wrapping.
  if (count > UINT16_MAX || workbook->supBookCount == UINT16_MAX) {
    Ssml_Translate_setError(ctx, nullptr, Ssml_Err_NoMemory);
    return;
  }
  auto *entries = static_cast<CompactTable_ExternSheet *>(Pal_Mem_calloc(count, sizeof(CompactTable_ExternSheet)));
  auto *book = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
  // Both blocks are obtained before the workbook is touched, so a failure here leaves it as it
  // was.
  if (entries == nullptr || book == nullptr) {
    Pal_Mem_free(entries);
    Pal_Mem_free(book);
    Ssml_Translate_setError(ctx, nullptr, Ssml_Err_NoMemory);
    return;
  }
  // The workbook itself is the supporting workbook the entries name; it goes first in the list.
  book->sheetCount = static_cast<uint16_t>(count);
  book->next = workbook->supBooks;
  workbook->supBooks = book;
  workbook->supBookCount++;
  // From here the workbook holds both blocks, and a later failure must not free them.
  workbook->externSheets = entries;
  int32_t position = 0;
  for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next) {
    // Skipped sheets take no position: a worksheet, a sheet of another kind and a chart sheet
    // yield positions 0 and 1, the chart sheet being 1.
    if (e->kind != Ssml_Sheet_Worksheet && e->kind != Ssml_Sheet_Chartsheet) continue;
    CompactTable_ExternSheet &x = entries[position];
    // The leading 0 is the index of the supporting workbook just put at the head of the list.
    // First and last sheet are equal because an entry covers a single sheet.
    x = CompactTable_ExternSheet{0, nullptr, position, position};
    // Raised with each entry, before its name is copied, so that after a failed copy the count
    // covers just the entries filled so far.
    workbook->externSheetCount = static_cast<uint16_t>(position + 1);
    if (e->name != nullptr && (x.sheetName = ustrdup(e->name)) == nullptr) {
      Ssml_Translate_setError(ctx, nullptr, Ssml_Err_NoMemory);
      return;
    }
    position++;
  }
}

void Ssml_Workbook_characterDataHandler(Ssml_Translate_Context *ctx, const char *text, int32_t length) {
  if (ctx == nullptr || text == nullptr || ctx->stop != 0) return;
  // Text is kept only directly inside a defined name. Character data elsewhere in the part, such
  // as the white space between elements, is dropped.
  if (Ssml_Utils_peekElement(&ctx->elementStack) != ssml_element::kDefinedName) return;
  long err = Ssml_Utils_createOrAppendChar(text, length, &ctx->tempBuffer);
  if (err != 0) Ssml_Translate_setError(ctx, nullptr, err);
}

// ---- The handlers -------------------------------------------------------------------------------------------

namespace {

// A handler's context, and its error reported to the parser on the way out.
struct Handler {
  // Declared first in each handler, so its destructor runs after the operation and sees an error
  // that operation left in the context. The context may be null, which the operations called here
  // accept.
  explicit Handler(Drml_Parser *f) : frame(f), ctx(Ssml_Translate_contextOf(f)) {}
  ~Handler() {
    if (ctx != nullptr && ctx->error != 0) Drml_Parser_checkError(frame, ctx->error);
  }
  // A copy would report the same error to the parser a second time.
  Handler(const Handler &) = delete;
  Handler &operator=(const Handler &) = delete;
  Drml_Parser *frame;
  Ssml_Translate_Context *ctx;
};

}  // namespace

void Ssml_Workbook_workbookStart(Drml_Parser *frame, const char **) {
  Handler h(frame);
  // Only the part's root is the workbook.
  if (Drml_Parser_parent(frame) == nullptr) Ssml_Workbook_startWorkbook(h.ctx);
}

void Ssml_Workbook_workbookPrStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Workbook_processProperties(h.ctx, attributes);
}

void Ssml_Workbook_workbookViewStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Workbook_addWorkbookView(h.ctx, attributes);
}

void Ssml_Workbook_sheetsEnd(Drml_Parser *frame) {
  Handler h(frame);
  Ssml_Workbook_endSheets(h.ctx);
}

void Ssml_Workbook_sheetStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Workbook_addSheet(h.ctx, attributes);
}

void Ssml_Workbook_definedNameStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Workbook_startDefinedName(h.ctx, attributes);
}

void Ssml_Workbook_definedNameEnd(Drml_Parser *frame) {
  Handler h(frame);
  Ssml_Workbook_endDefinedName(h.ctx);
}

void Ssml_Workbook_charData(Drml_Parser *frame, const char *text, int32_t length) {
  Handler h(frame);
  Ssml_Workbook_characterDataHandler(h.ctx, text, length);
}

long Ssml_Parser_Tables_workbook_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                        Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return Ssml_Err_BadArgument;
  // The handler on the end of "sheets" depends on each "sheet" inside having been added by its
  // start handler.
  static constexpr Ssml_NodeRow kRows[] = {
      {"workbook", Ssml_Workbook_workbookStart, nullptr},
      {"workbookPr", Ssml_Workbook_workbookPrStart, nullptr},
      {"bookViews", nullptr, nullptr},
      {"workbookView", Ssml_Workbook_workbookViewStart, nullptr},
      {"sheets", nullptr, Ssml_Workbook_sheetsEnd},
      {"sheet", Ssml_Workbook_sheetStart, nullptr},
      {"definedName", Ssml_Workbook_definedNameStart, Ssml_Workbook_definedNameEnd},
  };
  // One more than the list, for the closing row of unlisted elements. Adding an element here means
  // raising the constant too.
  static_assert(sizeof kRows / sizeof kRows[0] + 1 == Ssml_Workbook_RowCount);
  return Ssml_Utils_fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], 0, Ssml_Workbook_charData);
}
