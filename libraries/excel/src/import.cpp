// The XLS import driver: the import context, the workbook stream read substream by substream, the cleanup
// of one import and the callbacks of an editable workbook.
#include "excel/import.h"

#include <cstring>

#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "excel/biff.h"
#include "excel/chart.h"
#include "excel/drawings.h"
#include "excel/globals.h"
#include "excel/table.h"
#include "excel/worksheet.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"
#include "ssheet/worksheet.h"
#include "text/uconv.h"

namespace {

// Handed to Edr_setDocType before any stream is opened, so the document carries its type even when
// the import fails later.
constexpr int32_t kDocTypeXls = 324;
// Initial size of the font pointer table, which translateWbStream allocates from
// context->fontCapacity.
constexpr uint16_t kFontCapacity = 16;

// The struct is zeroed before the installers fill it, so a hook that none of them sets stays null.
// That is why callers in this file test a hook pointer before using it.
Excel_Hooks defaultHooks() {
  Excel_Hooks hooks{};
  Excel_installTableHooks(&hooks);
  Excel_installDrawingHooks(&hooks);
  Excel_installChartHooks(&hooks);
  return hooks;
}

Excel_Hooks g_hooks = defaultHooks();

// The code table of a CODEPAGE value; Latin-1 for values the engine has no table of.
Uconv_Encoding encodingOfCodePage(uint16_t codePage) {
  switch (codePage) {
    case 437:
      return Uconv_Windows437;
    case 866:
      return Uconv_Windows866;
    case 874:
      return Uconv_Windows874;
    case 932:
      return Uconv_ShiftJis;
    case 936:
      return Uconv_Gb;
    case 949:
      return Uconv_Windows949;
    case 950:
      return Uconv_Big5;
    case 1250:
      return Uconv_Windows1250;
    case 1251:
      return Uconv_Windows1251;
    case 1252:
      return Uconv_Windows1252;
    case 1253:
      return Uconv_Windows1253;
    case 1254:
      return Uconv_Windows1254;
    case 1255:
      return Uconv_Windows1255;
    case 1256:
      return Uconv_Windows1256;
    case 1257:
      return Uconv_Windows1257;
    case 1258:
      return Uconv_Windows1258;
    case 10000:
      return Uconv_Macintosh;
    default:
      return Uconv_Latin1;
  }
}

// Widens each byte to the UTF-16 unit of the same value, so 0xE9 becomes U+00E9. The extra unit
// holds the terminator, and a count of 0 still gives an allocated empty string. Null means out of
// memory; otherwise the caller owns the buffer.
char16_t *widenLatin1(const uint8_t *bytes, size_t count) {
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i < count; i++) text[i] = bytes[i];
  text[count] = 0;
  return text;
}

// Frees the cells while the row table can still be walked, then the row runs, then the table. A
// null entry is a row number without a row. The fields are reset so that a second call finds
// nothing left, which matters because the import can reach the same sheet both after reading it
// and in freeSheets.
void freeRows(Excel_BoundSheet *sheet) {
  for (uint32_t i = 0; i < sheet->rowTableCount; i++) {
    Excel_Row *row = sheet->rows[i];
    if (row == nullptr) continue;
    Excel_freeRowCells(row);
  }
  Excel_freeRowRuns(sheet);
  Pal_Mem_free(sheet->rows);
  sheet->rows = nullptr;
  sheet->rowTableCount = 0;
  sheet->rowCapacity = 0;
  sheet->lastRow = nullptr;
}

// Each sheet is unlinked before it is freed, so context->sheets never points at released memory.
// Sheets that were already read come here with their rows, build state and objects cleared, and
// only the struct itself remains; for an import that stopped early this does the full release.
void freeSheets(Excel_ImportContext *context) {
  while (context->sheets != nullptr) {
    Excel_BoundSheet *sheet = context->sheets;
    context->sheets = sheet->next;
    destroyWorkSheet(sheet);
    if (sheet->objects != nullptr && Excel_getHooks()->deleteObjs != nullptr)
      Excel_getHooks()->deleteObjs(sheet->objects, sheet->objectCount);
    Pal_Mem_free(sheet);
  }
}

// Worksheets and chart sheets become sections: with on-demand loading every one but the first is a
// placeholder until it is asked for.
long markPlaceholder(Excel_ImportContext *context, int32_t *section) {
  long err = 0;
  if (Edr_getOnDemandLoading(context->document) != 0)
    err = Edr_setPlaceHolderState(context->document, *section, *section != 0 ? 1 : 0);
  (*section)++;
  return err;
}

// Keeps a sheet that is not translated as a block of raw records in the workbook. The block
// belongs to this function until addGenericSheet succeeds, so only the failure path destroys it.
// No section is made, hence markPlaceholder is not called for these sheets.
long addGeneric(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t kind) {
  CompactTable_RecordBlock *block = nullptr;
  long err = readUnsupportedWorksheetSubstream(context, &block);
  if (err != 0) return err;
  CompactTable_Worksheet *entry = nullptr;
  err = CompactTable_Workbook_addGenericSheet(kind, context->workbook, block, sheet->name, &entry);
  if (err != 0) {
    CompactTable_RecordBlock_destroy(block);
    return err;
  }
  return CompactTable_Worksheet_setVisibility(entry, CompactTable_Visibility_VeryHidden);
}

bool hasGridSheet(const CompactTable_Workbook *workbook) {
  for (const CompactTable_Worksheet *w = workbook->sheets; w != nullptr; w = w->next)
    if (w->kind == CompactTable_Sheet_Grid || w->kind == CompactTable_Sheet_Chart) return true;
  return false;
}

// A workbook whose worksheets hold no cells still shows its first worksheet, as an empty grid.
long addBlankGrid(Excel_ImportContext *context) {
  Excel_BoundSheet *sheet = context->firstWorksheet;
  const Excel_Hooks *hooks = Excel_getHooks();
  if (sheet == nullptr || hooks->tableInsertBlank == nullptr || hasGridSheet(context->workbook)) return 0;
  return hooks->tableInsertBlank(context, sheet, context->firstWorksheetNumber);
}

// Reads one sheet from its own BOF position, so the result does not depend on where the previous
// reader left the stream. number counts every entry of the sheet list, while *section advances
// only for worksheets and charts: with a worksheet, a macro sheet and a worksheet, the last has
// number 3 but section index 1.
long readSheet(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t number, int32_t *section) {
  Ole_stream *stream = context->stream;
  long err = Ole_stream_seek(stream, sheet->bofPosition, 0);
  Excel_RecordHeader header{};
  if (err == 0) err = Excel_readRecordHeader(stream, &header);
  if (err != 0) return err;
  if (header.id != excel_record::kBof) return Excel_Err_Structure;
  Excel_TempBuffer body;
  err = Excel_readTempBuffer(stream, header.length, &body);
  if (err != 0) return err;
  Excel_Bof bof{};
  Excel_readBof(body.cursor, header.length, &bof);
  Excel_freeTempBuffer(&body);
  const Excel_Hooks *hooks = Excel_getHooks();
  switch (bof.type) {
    case Excel_Substream_Worksheet:
      // Remembered before the read for addBlankGrid, which needs the first worksheet together with
      // its number in the whole list.
      if (context->firstWorksheet == nullptr) {
        context->firstWorksheet = sheet;
        context->firstWorksheetNumber = number;
      }
      err = readWrksheetSubstream(context, sheet, number);
      // The charts of the workbook still read these cells once the last sheet is read.
      if (context->keepCells != 0) releaseBuildState(sheet);
      else destroyWorkSheet(sheet);
      // The release runs whether or not the read succeeded, and err is looked at only afterwards.
      // Clearing the pointer and the count keeps freeSheets from deleting the same objects again.
      if (sheet->objects != nullptr && hooks->deleteObjs != nullptr)
        hooks->deleteObjs(sheet->objects, sheet->objectCount);
      sheet->objects = nullptr;
      sheet->objectCount = 0;
      sheet->kind = -1;
      if (err == 0) err = markPlaceholder(context, section);
      return err;
    case Excel_Substream_Chart:
      err = readChartSubstream(context, sheet);
      sheet->kind = -1;
      if (err == 0) err = markPlaceholder(context, section);
      return err;
    case Excel_Substream_Macro:
      return addGeneric(context, sheet, CompactTable_Sheet_Macro);
    case Excel_Substream_VBModule:
      err = addGeneric(context, sheet, CompactTable_Sheet_Module);
      if (sheet->kind == 0) freeRows(sheet);
      return err;
    case Excel_Substream_Workspace:
      return 0;
    default:
      return Excel_Err_Structure;
  }
}

// Ends the drawing state of one sheet. With ownsSheetDrawing at 0 the drawing is not released
// here, only forgotten. The flag goes back to 1 so that the next sheet starts out owning its
// drawing. The hook gets 1 here and 0 in the final cleanup of the import.
void dropSheetDrawing(Excel_ImportContext *context) {
  if (context->ownsSheetDrawing != 0 && context->sheetDrawing != nullptr &&
      Excel_getHooks()->releaseDrawings != nullptr)
    Excel_getHooks()->releaseDrawings(context, 1);
  context->ownsSheetDrawing = 1;
  context->sheetDrawing = nullptr;
  context->currentSheet = nullptr;
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call; null restores the
// defaults. Excel_getHooks returns the address of this one copy, so a pointer taken earlier sees
// the newly installed hooks.
void Excel_installHooks(const Excel_Hooks *hooks) { g_hooks = hooks != nullptr ? *hooks : defaultHooks(); }

const Excel_Hooks *Excel_getHooks(void) { return &g_hooks; }

// Turns 8-bit text into UTF-16. The code page matters only for versions other than BIFF8 and only
// once it is non-zero, so biffVersion and codePage must be set before strings are decoded. The
// caller owns the result, which can be null when memory runs out.
char16_t *Excel_decode8(const Excel_ImportContext *context, const uint8_t *bytes, size_t count) {
  if (context == nullptr || context->biffVersion == Excel_Biff8 || context->codePage == 0 || count == 0)
    return widenLatin1(bytes, count);
  Uconv_Encoding id = encodingOfCodePage(context->codePage);
  // A code page of 1251 goes on to the converter, while a value without a case, such as 1200, came
  // back as Latin-1 and needs no more than widening.
  if (id == Uconv_Latin1) return widenLatin1(bytes, count);
  char16_t *text = nullptr;
  if (Uconv_toUnicodeN(bytes, count, &text, id, context->ctx) != 0 || text == nullptr) {
    Pal_Mem_free(text);
    // A table the engine cannot use leaves the bytes as Latin-1 rather than the text lost.
    return widenLatin1(bytes, count);
  }
  return text;
}

// A sharedString of -1 marks a string held by the value itself; any other index leaves the string
// alone, as it is not this value's to clear. The value ends as a blank cell with a zeroed payload,
// so a repeated call is harmless. The struct holding it is not freed.
void Excel_CellValue_free(Excel_CellValue *value) {
  if (value->kind == Excel_Cell_String && value->sharedString == -1) Excel_SharedString_clear(&value->payload.string);
  value->kind = Excel_Cell_Blank;
  std::memset(&value->payload, 0, sizeof value->payload);
}

// Keeps one event per code: a thousand skipped records with the same code give a single entry. The
// list grows by one through a temporary pointer, so the old array stays owned by the context if
// the allocation fails.
long addInformationEvent(Excel_ImportContext *context, int32_t code) {
  Excel_InfoEvents &info = context->info;
  for (uint32_t i = 0; i < info.count; i++)
    if (info.events[i].code == code) return 0;
  void *grown = Pal_Mem_realloc(info.events, (size_t{info.count} + 1) * sizeof(Edr_Event_Information));
  if (grown == nullptr) return Excel_Err_NoMemory;
  info.events = static_cast<Edr_Event_Information *>(grown);
  info.events[info.count++] = Edr_Event_Information{code, nullptr, 0};
  return 0;
}

// Empties the list even when there is no queue or document to deliver to. A code recorded again
// later therefore counts as new and can be reported once more.
void Excel_dispatchInformationEvents(Excel_ImportContext *context) {
  Excel_InfoEvents &info = context->info;
  Event_Queue *queue = context->ctx != nullptr ? context->ctx->eventQueue : nullptr;
  for (uint32_t i = 0; i < info.count && queue != nullptr && context->document != nullptr; i++)
    Edr_Event_dispatchInfoActual(context->document, queue, &info.events[i], nullptr, 0, nullptr);
  Pal_Mem_free(info.events);
  info.events = nullptr;
  info.count = 0;
}

// Turns an invalid-record error into a noted event and success, so that reading can go on. Other
// errors pass through unchanged, and running out of memory while noting the event is returned as
// an error.
long Excel_skipInvalid(Excel_ImportContext *context, long err) {
  if (err != Excel_Err_InvalidRecord) return err;
  return addInformationEvent(context, Excel_Info_InvalidRecordSkipped);
}

void destroyWorkSheet(Excel_BoundSheet *sheet) {
  if (sheet == nullptr) return;
  freeRows(sheet);
  releaseBuildState(sheet);
}

// Frees what was needed to build the sheet but leaves the rows, which lets charts built later
// still read the cells. Pointers, counts and list heads are reset as they go, so freeSheets can
// run it again on a sheet already released.
void releaseBuildState(Excel_BoundSheet *sheet) {
  Pal_Mem_free(sheet->header);
  Pal_Mem_free(sheet->footer);
  sheet->header = sheet->footer = nullptr;
  Pal_Mem_free(sheet->rowHeights);
  sheet->rowHeights = nullptr;
  while (sheet->pending != nullptr) {
    Excel_PendingCell *cell = sheet->pending;
    sheet->pending = cell->next;
    // A pending cell may own its string, so its value is cleared before the cell itself is freed.
    Excel_CellValue_free(&cell->value);
    Pal_Mem_free(cell);
  }
  Pal_Mem_free(sheet->merged);
  sheet->merged = nullptr;
  sheet->mergedCount = 0;
  for (uint16_t i = 0; i < sheet->hlinkCount; i++) Pal_Mem_free(sheet->hlinks[i].target);
  Pal_Mem_free(sheet->hlinks);
  sheet->hlinks = nullptr;
  sheet->hlinkCount = 0;
  Pal_Mem_free(sheet->notes);
  sheet->notes = nullptr;
  sheet->noteCount = 0;
  Pal_Mem_free(sheet->colInfos);
  sheet->colInfos = nullptr;
  sheet->colInfoCount = sheet->colInfoCapacity = 0;
  CompactTable_Record_destroyAll(&sheet->drawingHead, &sheet->drawingTail);
  CompactTable_Record_destroyAll(&sheet->recordHead, &sheet->recordTail);
  while (sheet->pivotAreas != nullptr) {
    Excel_PivotArea *area = sheet->pivotAreas;
    sheet->pivotAreas = area->next;
    Pal_Mem_free(area);
  }
  Excel_cleanupFormulaData(sheet);
}

namespace {

// Whether a chart substream (a chart sheet or a chart embedded in a worksheet) follows in the stream: the
// record headers are walked from where the stream stands, which is left as it was. A damaged stream ends
// the walk; its reader reports it.
bool holdsChart(Ole_stream *stream) {
  const uint32_t start = Ole_stream_tell(stream);
  const uint32_t size = Ole_stream_size(stream);
  bool found = false;
  // The test for size >= 4 comes first because size - 4 would wrap around for a shorter stream.
  for (uint32_t at = start; !found && size >= 4 && at <= size - 4;) {
    Excel_RecordHeader header{};
    if (Ole_stream_seek(stream, at, 0) != 0 || Excel_readRecordHeader(stream, &header) != 0) break;
    if (header.id == excel_record::kBof && header.length >= 4) {
      uint8_t body[4];
      uint32_t got = 0;
      if (Ole_stream_readBlock(stream, 4, &got, body) != 0 || got != 4) break;
      // The substream type is the second 16-bit field of the BOF body, hence the offset of 2.
      found = Excel_le16(body + 2) == Excel_Substream_Chart;
    }
    // Steps over the 4-byte header and the body: a record at 100 with a length of 8 is followed by
    // one at 112. The position is computed from at, so it does not matter that part of a BOF body
    // was read.
    at += 4u + header.length;
  }
  (void)Ole_stream_seek(stream, start, 0);
  return found;
}

}  // namespace

// Reads the globals first, since they supply the sheet list, fonts and formats that the sheets
// rely on, then each sheet in list order, then the deferred charts. It frees little on failure:
// what hangs on the context is released by Excel_translateFile.
long translateWbStream(Excel_ImportContext *context) {
  Ole_stream *stream = context->stream;
  Excel_RecordHeader header{};
  long err = Excel_readRecordHeader(stream, &header);
  if (err != 0) return err;
  if (header.id != excel_record::kBof) return Excel_Err_Structure;
  Excel_TempBuffer body;
  if ((err = Excel_readTempBuffer(stream, header.length, &body)) != 0) return err;
  Excel_Bof bof{};
  err = Excel_readBof(body.cursor, header.length, &bof);
  Excel_freeTempBuffer(&body);
  if (err != 0) return err;

  // Zeroed slots let the final cleanup tell an unused font entry from a filled one.
  context->fonts = static_cast<Excel_Font **>(Pal_Mem_calloc(context->fontCapacity, sizeof(Excel_Font *)));
  if (context->fonts == nullptr) return Excel_Err_NoMemory;
  if ((err = SSheet_Format_setDefaultFormats(context->workbook, context->ctx)) != 0) return err;
  if (bof.type != Excel_Substream_Globals) return Excel_Err_Structure;
  // Set before the globals are read, because Excel_decode8 chooses its conversion by this version.
  context->biffVersion = bof.version;
  if ((err = readGlbSubstream(context)) != 0) return err;
  // Invalid records of the globals that were skipped are reported once the globals are read.
  Excel_dispatchInformationEvents(context);

  const Excel_Hooks *hooks = Excel_getHooks();
  if (hooks->tableFonts != nullptr) {
    Edr_StyleRule **rules = nullptr;
    if ((err = hooks->tableFonts(context, &rules)) != 0) return err;
    // The workbook owns the font rules from here on; the cell pieces name them by font.
    context->fontRules = rules;
    if (rules != nullptr && context->workbook->fonts == nullptr) {
      context->workbook->fonts = rules;
      context->workbook->fontCount = context->fontCount;
    }
  }
  if ((err = declareFonts(context)) != 0) return err;

  int32_t number = 1;
  int32_t section = 0;
  context->deferCharts = hooks->finishCharts != nullptr ? 1 : 0;
  // A chart may refer to cells of a sheet read earlier or later, so cells are kept only if charts
  // are deferred and a chart really follows. The scan must run here, after the globals and before
  // readSheet moves the stream; it is skipped when charts are not deferred.
  context->keepCells = context->deferCharts != 0 && holdsChart(stream) ? 1 : 0;
  for (Excel_BoundSheet *sheet = context->sheets; sheet != nullptr && err == 0; sheet = sheet->next, number++) {
    context->currentSheet = sheet;
    err = readSheet(context, sheet, number, &section);
    dropSheetDrawing(context);
  }
  context->deferCharts = 0;
  // Called after a failed read too, with 0 as its second argument, so the hook learns that the
  // sheets are incomplete. An earlier error takes precedence over the hook's own.
  if (hooks->finishCharts != nullptr) {
    long built = hooks->finishCharts(context, err == 0 ? 1 : 0);
    if (err == 0) err = built;
  }
  context->currentSheet = nullptr;
  // The rows kept for the charts can go only now that finishCharts has returned.
  if (context->keepCells != 0)
    for (Excel_BoundSheet *sheet = context->sheets; sheet != nullptr; sheet = sheet->next) freeRows(sheet);
  context->keepCells = 0;
  if (err == 0) err = addBlankGrid(context);
  return err;
}

// Runs a whole import. After the context is allocated there is no early return: each step is
// guarded by err == 0, and the cleanup below runs for success and failure alike, so it has to cope
// with fields that were never filled.
long Excel_translateFile(WenaxContext *ctx, void *agentData, void *, Ole_docFile *compound, Edr *document,
                         Edr_Object *root) {
  if (document == nullptr || compound == nullptr) return Excel_Err_MissingArgument;
  auto *context = static_cast<Excel_ImportContext *>(Pal_Mem_calloc(1, sizeof(Excel_ImportContext)));
  if (context == nullptr) return Excel_Err_NoMemory;
  context->ctx = ctx;
  context->agentData = agentData;
  context->document = document;
  context->root = root;
  context->compound = compound;
  context->fontCapacity = kFontCapacity;
  context->ownsSheetDrawing = 1;
  context->editable = 1;

  long err = Edr_setDocType(document, kDocTypeXls);
  if (err == 0 && root != nullptr) err = Edr_Obj_setGroupStyle(document, root, ssheet_atom::kDocument);
  if (err == 0) err = SSheet_Edr_createBasicStyleSheet(ctx, document, &context->styleSheet);
  if (err == 0) {
    err = Ole_stream_openByName(compound, &context->stream, 0, u"Workbook");
    // The older stream name is tried only when the first is absent. Any other error in opening the
    // stream is kept, and the second NoChild becomes the error for a file without a workbook.
    if (err == Ole_Err_NoChild) err = Ole_stream_openByName(compound, &context->stream, 0, u"Book");
    if (err == Ole_Err_NoChild) err = Excel_Err_NoWorkbookStream;
  }
  if (err == 0) {
    err = CompactTable_Workbook_create(0, &context->workbook);
    // Until the workbook is attached to the document it must be destroyed here. Once attached it
    // is left alone by the cleanup, even if a later step fails. Clearing the pointer makes the XF
    // loop below skip it.
    if (err == 0 && (err = CompactTable_Workbook_addToEdr(context->workbook, document)) != 0) {
      CompactTable_Workbook_destroy(context->workbook);
      context->workbook = nullptr;
    }
  }
  if (err == 0) {
    Url *url = nullptr;
    err = Edr_getSourceUrl(document, &url);
    if (err == 0) context->workbook->address = url;
  }
  if (err == 0) err = SSheet_Palette_copyDefault(SSheet_PaletteBytes, context->workbook->palette);
  if (err == 0) err = translateWbStream(context);
  if (err == 0) {
    // The workbook owns the remembered globals from here on.
    context->workbook->recordHead = context->globalsHead;
    context->workbook->recordTail = context->globalsTail;
    // With the context's ends cleared, the destroyAll in the cleanup finds nothing. After a
    // failure they are still set, and the records are freed there instead.
    context->globalsHead = context->globalsTail = nullptr;
  }

  freeSheets(context);
  // The XF records keep no link to the font records, which go with the import.
  for (uint32_t i = 0; context->workbook != nullptr && i < context->workbook->xfCount; i++)
    context->workbook->xfs[i].fontRecord = nullptr;
  if (Excel_getHooks()->releaseDrawings != nullptr) Excel_getHooks()->releaseDrawings(context, 0);
  Pal_Mem_free(context->drawingGroupData);
  // The name is freed before the font that holds it. The table can be null if the import failed
  // before allocating it.
  for (uint16_t i = 0; context->fonts != nullptr && i < context->fontCount; i++) {
    if (context->fonts[i] != nullptr) Pal_Mem_free(context->fonts[i]->name);
    Pal_Mem_free(context->fonts[i]);
  }
  Pal_Mem_free(context->fonts);
  Pal_Mem_free(context->fontRuleAtoms);
  Pal_Mem_free(context->formatClasses);
  Pal_Mem_free(context->info.events);
  // The array was just freed, so the list must be reset: addInformationEvent can still be called
  // below and would otherwise search and grow freed memory.
  context->info = Excel_InfoEvents{};
  Ole_stream_close(&context->stream);
  CompactTable_Record_destroyAll(&context->globalsHead, &context->globalsTail);
  Edr_setReadOnlyRecommended(document, context->readOnlyRecommended != 0 ? 1 : 0);

  // Callbacks are installed only for a complete BIFF8 import whose editable flag, set to 1 at the
  // start, is still set.
  if (err == 0 && context->biffVersion == Excel_Biff8 && context->editable != 0 &&
      Excel_getHooks()->installCallbacks != nullptr)
    err = Excel_getHooks()->installCallbacks(context);
  // A chart title that could not be built leaves a complete workbook: it is reported, not failed.
  if (err == 0 && context->deferredResult != 0 &&
      addInformationEvent(context, static_cast<int32_t>(context->deferredResult)) == 0)
    Excel_dispatchInformationEvents(context);
  Pal_Mem_free(context->info.events);
  Pal_Mem_free(context);
  return err;
}
