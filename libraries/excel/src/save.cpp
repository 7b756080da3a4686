// Saving an imported XLS workbook: the driver that writes the new compound file, the copy of the source's
// other storages and streams, the record primitives that copy remembered bytes from the source workbook
// stream, and the completion callback that points the remembered records into the new file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fs/savefile.h"
#include "compacttable/records.h"
#include "compacttable/workbook.h"
#include "edr/chart.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "excel/biff.h"
#include "excel/import.h"
#include "excel/save.h"
#include "fs/file.h"
#include "fs/file_disk.h"
#include "fs/filepath.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"

namespace excel_save {

namespace {

// Also the size of save->buffer, so a single read into that buffer must not ask for more.
constexpr uint32_t kBody = Excel_MaxRecordBody;

// ASCII case is ignored, as the compound-file reader ignores it.
bool sameName(const char16_t *a, const char16_t *b) {
  // The loop stops at the end of the shorter name; the final comparison is then true only if both
  // ended, so "Book" does not match "Book1".
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char16_t x = *a >= u'a' && *a <= u'z' ? static_cast<char16_t>(*a - 32) : *a;
    char16_t y = *b >= u'a' && *b <= u'z' ? static_cast<char16_t>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The entry iteration reports its end through these two codes, so the loops over entries treat
// them as normal completion.
bool endOfEntries(long err) { return err == Ole_Err_NoChild || err == Ole_Err_NoMoreEntries; }

}  // namespace

// Goes through the shared save->buffer and overwrites whatever an earlier copy left there.
long copyOleStream(Excel_SaveContext *save, int32_t sourceEntry, int32_t destinationParent) {
  const char16_t *name = nullptr;
  Ole_stream *in = nullptr;
  Ole_stream *out = nullptr;
  long err = Ole_entry_readName(save->sourceCompound, sourceEntry, &name);
  if (err == 0) err = Ole_stream_open(save->sourceCompound, &in, sourceEntry);
  if (err == 0) err = Ole_stream_createByName(save->newFile, &out, destinationParent, name);
  while (err == 0) {
    uint32_t got = 0;
    long read = Ole_stream_readBlock(in, kBody, &got, save->buffer);
    if (read != 0 && read != Ole_Err_EndOfStream) {
      err = read;
      break;
    }
    // The last bytes may arrive together with the end-of-stream code, so they are written before
    // that code is looked at. A read of 0 bytes also ends the loop, which otherwise might not
    // finish.
    if (got > 0) err = Ole_stream_writeGeneric(out, save->buffer, got);
    if (read == Ole_Err_EndOfStream || got == 0) break;
  }
  // Closing the written stream can fail too, and that counts unless an earlier error is already
  // held. The input was only read, so its close result is dropped.
  long closed = Ole_stream_close(&out);
  if (err == 0) err = closed;
  Ole_stream_close(&in);
  return err;
}

// Makes the storage with its name and class id, then copies its children into it, calling itself
// for nested storages.
long copyOleDirectory(Excel_SaveContext *save, int32_t sourceEntry, int32_t destinationParent) {
  Ole_docFile *source = save->sourceCompound;
  const char16_t *name = nullptr;
  uint8_t classId[16] = {};
  int32_t made = 0;
  long err = Ole_entry_readName(source, sourceEntry, &name);
  if (err == 0) err = Ole_entry_readClassId(source, sourceEntry, classId);
  if (err == 0) err = Ole_entry_createDirectory(save->newFile, destinationParent, name, classId, &made);
  int32_t child = 0;
  if (err == 0) err = Ole_entry_first(source, sourceEntry, &child);
  while (err == 0) {
    int32_t type = 0;
    err = Ole_entry_readType(source, child, &type);
    // An entry listed as its own child is passed over; following it would recurse without end.
    if (err == 0 && child != sourceEntry) {
      if (type == Ole_Type_Storage)
        err = copyOleDirectory(save, child, made);
      else if (type == Ole_Type_Stream)
        err = copyOleStream(save, child, made);
    }
    if (err == 0) err = Ole_entry_next(source, sourceEntry, &child);
  }
  // The loop can only be left with a nonzero code, so the two end codes have to be turned into
  // success here.
  return endOfEntries(err) ? 0 : err;
}

// Remembers where an item lands in the new file. The position passed in is that of the record's
// header; what is stored is the body behind it, so a header at 512 gives 516. The item is written
// through later, in Excel_saveCompleteCallback, and must still exist then.
long addOffset(Excel_SaveContext *save, uint32_t kind, void *item, uint32_t position) {
  if (save == nullptr || item == nullptr) return Excel_Err_MissingArgument;
  if (!save->keepPositions) return 0;
  auto *entry = static_cast<Excel_SaveOffset *>(Pal_Mem_malloc(sizeof(Excel_SaveOffset)));
  if (entry == nullptr) return Excel_Err_NoMemory;
  entry->item = item;
  entry->kind = kind;
  entry->position = position + 4;
  // Entries go in at the head, so the list runs from the last written item to the first.
  entry->next = save->offsets;
  save->offsets = entry;
  return 0;
}

long writeRecord(Excel_SaveContext *save, uint16_t id, const uint8_t *body, uint32_t length) {
  if (length > 0xFFFF) return Excel_Save_Err_TooLong;
  // Id and length are stored low byte first: id 0x0809 with 16 bytes of body gives 09 08 10 00.
  uint8_t header[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(length),
                       static_cast<uint8_t>(length >> 8)};
  long err = Ole_stream_writeGeneric(save->workbookStream, header, sizeof header);
  if (err == 0 && length > 0) err = Ole_stream_writeGeneric(save->workbookStream, body, length);
  return err;
}

// Takes the position of the body, not of the header, which is the form addOffset stores. A record
// without body needs neither the source stream nor the validity check.
long copyRecord(Excel_SaveContext *save, uint16_t id, uint16_t length, uint32_t bodyPosition) {
  if (length == 0) return writeRecord(save, id, nullptr, 0);
  if (length > kBody) return Excel_Err_InvalidRecord;
  if (save->sourceStream == nullptr) return Excel_Err_BadArgument;
  long err = Ole_stream_seek(save->sourceStream, bodyPosition, 0);
  uint32_t got = 0;
  if (err == 0) err = Ole_stream_readBlock(save->sourceStream, length, &got, save->buffer);
  // A short read without an error code must still fail, or stale buffer bytes would go out as part
  // of the record.
  if (err == 0 && got != length) err = Ole_Err_EndOfStream;
  if (err != 0) return err;
  // Checked before the header is written, so a rejected record leaves nothing in the new stream.
  if (!Excel_Record_valid(id, save->buffer, length)) return Excel_Err_InvalidRecord;
  return writeRecord(save, id, save->buffer, length);
}

// Copies a run of bytes as it stands, adding no header. A start or length of 0 means there is
// nothing to copy and succeeds even without a source stream.
long copyBlock(Excel_SaveContext *save, uint32_t start, uint32_t length) {
  if (start == 0 || length == 0) return 0;
  if (save->sourceStream == nullptr) return Excel_Err_BadArgument;
  long err = Ole_stream_seek(save->sourceStream, start, 0);
  while (err == 0 && length > 0) {
    // Lengths beyond the buffer go in several parts: a block of kBody + 10 bytes takes two passes,
    // the second of 10 bytes. Reads continue from the one seek above.
    const uint32_t part = std::min(length, kBody);
    uint32_t got = 0;
    err = Ole_stream_readBlock(save->sourceStream, part, &got, save->buffer);
    if (err == 0 && got != part) err = Ole_Err_EndOfStream;
    if (err == 0) err = Ole_stream_writeGeneric(save->workbookStream, save->buffer, part);
    length -= part;
  }
  return err;
}

}  // namespace excel_save

namespace {

using namespace excel_save;

constexpr long kNoMemory = Excel_Err_NoMemory;

char *localPath(WenaxContext *ctx, const Url *url) { return File_localPathUtf8(ctx, url); }
bool sameFile(const char *a, const char *b) { return File_pathsNameOneFile(a, b); }
long makeTemporary(const char *target, char **path, Url **url) {
  return File_makeTemporaryBeside(target, Excel_Save_Err_File, path, url);
}

// Frees only the list nodes. The names, records, tables and blocks they point to belong to the
// workbook and the document.
void freeSheets(Excel_SaveSheet *sheet) {
  while (sheet != nullptr) {
    Excel_SaveSheet *next = sheet->next;
    Pal_Mem_free(sheet);
    sheet = next;
  }
}

// Step 4: the sheets that are written, in workbook order.
long buildSheetList(Excel_SaveContext *save) {
  // tail holds the address of the link to fill next, which appends in order without a special case
  // for the first sheet. A node is linked as soon as it is made, so after an error Excel_saveFile
  // still finds and frees it.
  Excel_SaveSheet **tail = &save->sheets;
  bool selected = false;
  for (CompactTable_Worksheet *entry = save->workbook->sheets; entry != nullptr; entry = entry->next) {
    // A sheet of a kind outside the range is left out silently, whereas a visibility outside its
    // range fails the whole save.
    if (entry->kind > CompactTable_Sheet_Macro || entry->kind < 0) continue;
    if (entry->visibility < CompactTable_Visibility_Visible || entry->visibility > CompactTable_Visibility_VeryHidden)
      return Excel_Err_BadArgument;
    auto *sheet = static_cast<Excel_SaveSheet *>(Pal_Mem_calloc(1, sizeof(Excel_SaveSheet)));
    if (sheet == nullptr) return kNoMemory;
    *tail = sheet;
    tail = &sheet->next;
    sheet->visibility = static_cast<uint32_t>(entry->visibility - 1);
    sheet->name = entry->name;
    sheet->records = entry->recordHeads[1];
    sheet->drawings = entry->recordHeads[0];
    sheet->entry = entry;
    switch (entry->kind) {
      case CompactTable_Sheet_Grid:
        sheet->type = Excel_SaveSheet_Worksheet;
        sheet->table = entry->content.table;
        break;
      case CompactTable_Sheet_Chart: {
        sheet->type = Excel_SaveSheet_Chart;
        uint16_t index = 0;
        // The chart is found by the sheet's index in the workbook, not by its place in this list,
        // which may lack skipped sheets.
        long err = CompactTable_Workbook_getWorksheetIndex(save->workbook, entry, &index);
        if (err != 0) return err;
        sheet->chart = Edr_Chart_findSheetAtIndex(save->document, index);
        if (sheet->chart == nullptr) return Excel_Save_Err_NotFound;
        break;
      }
      default:
        // A worksheet kept without grid is written from its remembered records; a macro sheet stays one;
        // every other substream is kept as a module.
        if (entry->substreamType == Excel_Substream_Worksheet)
          sheet->type = Excel_SaveSheet_Worksheet;
        else if (entry->kind == CompactTable_Sheet_Macro || entry->substreamType == Excel_Substream_Macro)
          sheet->type = Excel_SaveSheet_Macro;
        else
          sheet->type = Excel_SaveSheet_Module;
        // A worksheet that comes through this case keeps both table and block null, as calloc left
        // them.
        if (sheet->type != Excel_SaveSheet_Worksheet) sheet->block = entry->content.block;
        break;
    }
    // The first worksheet or chart sheet becomes the selected one; macro sheets and modules are
    // passed over. For a module, a worksheet and a chart, that is the worksheet.
    if (!selected && (sheet->type == Excel_SaveSheet_Worksheet || sheet->type == Excel_SaveSheet_Chart)) {
      sheet->selected = 1;
      selected = true;
    }
  }
  return 0;
}

// Step 5: the source file and its compound file.
long openSource(Excel_SaveContext *save) {
  const Url *url = save->workbook->address;
  if (url == nullptr) return Excel_Err_MissingArgument;
  long err = 0;
  // Either way of opening leaves its handle in save->sourceFile. It and the compound file on top
  // of it stay open, since records are copied from them until the last sheet is written;
  // Excel_saveFile closes them.
  if (File_isRemoteUrlConst(save->ctx, url))
    err = File_openCached(url, File_Flag_Read, &save->sourceFile, nullptr, save->ctx,
                          reinterpret_cast<void *>(Edr_progressCallback), Edr_getId(save->document), 0);
  else
    err = File_open(url, File_Flag_Read, &save->sourceFile, nullptr, save->ctx);
  if (err == 0) err = Ole_docFile_openByFileHandle(save->sourceFile, &save->sourceCompound);
  return err;
}

// Step 6: every entry of the source root but the workbook stream is copied; that one is opened, "Workbook"
// before "Book".
long copyEntries(Excel_SaveContext *save) {
  Ole_docFile *source = save->sourceCompound;
  uint8_t classId[16] = {};
  // Entry 0 is the root storage, in the source as in the new file.
  long err = Ole_entry_readClassId(source, 0, classId);
  if (err == 0) err = Ole_entry_writeClassId(save->newFile, 0, classId);
  bool fromWorkbook = false;
  int32_t entry = 0;
  if (err == 0) err = Ole_entry_first(source, 0, &entry);
  while (err == 0) {
    int32_t type = 0;
    const char16_t *name = nullptr;
    err = Ole_entry_readType(source, entry, &type);
    if (err == 0) err = Ole_entry_readName(source, entry, &name);
    if (err != 0) break;
    if (type == Ole_Type_Storage) {
      err = copyOleDirectory(save, entry, 0);
    } else if (type == Ole_Type_Stream && name != nullptr) {
      if (sameName(name, u"Workbook")) {
        // A "Book" stream may have been opened earlier in the iteration; it is closed first, so
        // "Workbook" wins in whichever order the two appear.
        Ole_stream_close(&save->sourceStream);
        err = Ole_stream_open(source, &save->sourceStream, entry);
        fromWorkbook = err == 0;
      } else if (sameName(name, u"Book")) {
        // Once "Workbook" is open, "Book" is neither opened nor copied to the new file.
        if (!fromWorkbook) {
          Ole_stream_close(&save->sourceStream);
          err = Ole_stream_open(source, &save->sourceStream, entry);
        }
      } else {
        err = copyOleStream(save, entry, 0);
      }
    }
    if (err == 0) err = Ole_entry_next(source, 0, &entry);
  }
  if (!endOfEntries(err)) return err;
  // Reaching the end of the entries is success only if a workbook stream was found; otherwise the
  // end code itself is returned as the error.
  return save->sourceStream != nullptr ? 0 : err;
}

// A chart sheet's chart, written from the document's chart through a handle of its own.
long writeChartSheet(Excel_SaveContext *save, Excel_SaveSheet *sheet) {
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(save->document, sheet->chart, &data);
  auto *saveData = static_cast<Edr_Chart_SaveData *>(data);
  if (err != 0) return err;
  // The saved value is the number findChart looks the chart up by, and it has to be above 0.
  if (saveData == nullptr || saveData->value <= 0) return Excel_Err_MissingArgument;
  Edr_Object *chart = nullptr;
  err = findChart(save, static_cast<uint32_t>(saveData->value), &chart);
  if (err == 0 && chart == nullptr) err = Excel_Save_Err_NotFound;
  if (err == 0) err = writeChart(save, chart);
  // Reached after a failed lookup or write as well as after success, so the handle from findChart
  // is not left behind.
  Edr_Obj_releaseHandle(save->document, chart);
  return err;
}

// Step 8: each sheet's substream behind its patched BOUNDSHEET.
long writeSheets(Excel_SaveContext *save) {
  long err = 0;
  for (Excel_SaveSheet *sheet = save->sheets; err == 0 && sheet != nullptr; sheet = sheet->next) {
    Ole_stream *out = save->workbookStream;
    // The sheet's substream will begin here. Its BOUNDSHEET was written with the globals, before
    // this position was known, so the field is filled in now.
    const uint32_t position = Ole_stream_tell(out);
    uint8_t field[4] = {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                        static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24)};
    // The 4 bytes skipped are the BOUNDSHEET's record header; the stream position is the first
    // field of its body. For position 0x1234 the bytes written are 34 12 00 00.
    err = Ole_stream_seekX(out, sheet->boundsheetPosition + 4, 0);
    if (err == 0) err = Ole_stream_writeGeneric(out, field, sizeof field);
    // Without the way back, the sheet's records would overwrite those that follow the patched
    // field.
    if (err == 0) err = Ole_stream_seekX(out, position, 0);
    if (err != 0) break;
    switch (sheet->type) {
      case Excel_SaveSheet_Worksheet:
        err = writeWorksheetRecords(save, sheet);
        break;
      case Excel_SaveSheet_Chart:
        err = bof(save, Excel_Substream_Chart);
        if (err == 0) err = writeChartSheet(save, sheet);
        if (err == 0) err = eof(save);
        break;
      case Excel_SaveSheet_Macro:
      case Excel_SaveSheet_Module: {
        err = bof(save, sheet->type == Excel_SaveSheet_Macro ? Excel_Substream_Macro : Excel_Substream_VBModule);
        CompactTable_RecordBlock *block = sheet->block;
        const uint32_t start = block != nullptr ? CompactTable_RecordBlock_getStartPosition(block) : 0;
        const uint32_t length = block != nullptr ? CompactTable_RecordBlock_getLength(block) : 0;
        // addOffset adds 4 for a record header, but a block has none of its own, so 4 is taken off
        // first: at position 2000 it gets 1996 and stores 2000. This has to come before copyBlock,
        // which moves the position.
        if (err == 0 && block != nullptr && start != 0 && length != 0)
          err = addOffset(save, Excel_SaveOffset_SheetBlock, block, Ole_stream_tell(out) - 4);
        if (err == 0) err = copyBlock(save, start, length);
        if (err == 0) err = eof(save);
        break;
      }
      default:
        err = Excel_Err_BadArgument;
        break;
    }
  }
  return err;
}

// The order matters: copyEntries opens the source stream that the later steps copy from, and the
// global stream has to hold the BOUNDSHEET records before writeSheets patches them.
long write(Excel_SaveContext *save) {
  long err = buildSheetList(save);
  if (err == 0) err = openSource(save);
  if (err == 0) err = copyEntries(save);
  if (err == 0)
    err = save->workbook->recordHead != nullptr ? writeStoredGlobalStream(save) : writeFreshGlobalStream(save);
  if (err == 0) err = writeSheets(save);
  return err;
}

}  // namespace

long Excel_saveFile(Edr *document, WenaxContext *ctx, const Url *url) {
  if (document == nullptr || url == nullptr) return Excel_Err_MissingArgument;
  // The source is read while the new file is written: a target that is the source itself is written under a
  // temporary name beside it and put in its place only once complete.
  CompactTable_Workbook *workbook = CompactTable_Workbook_retrieveFromEdr(document);
  char *targetPath = localPath(ctx, url);
  char *sourcePath = workbook != nullptr ? localPath(ctx, workbook->address) : nullptr;
  char *temporaryPath = nullptr;
  Url *temporaryUrl = nullptr;
  long err = 0;
  if (sameFile(sourcePath, targetPath)) err = makeTemporary(targetPath, &temporaryPath, &temporaryUrl);
  Pal_Mem_free(sourcePath);

  Excel_SaveContext save{};
  save.document = document;
  save.ctx = ctx;
  if (err == 0) err = Ole_docFile_create(temporaryUrl != nullptr ? temporaryUrl : url, &save.newFile, ctx);
  // Nothing but the names and perhaps the temporary file exists yet, so this exit cleans up by
  // itself; later failures run through the common end of the function.
  if (err != 0) {
    if (temporaryPath != nullptr) unlink(temporaryPath);
    Url_destroy(temporaryUrl);
    Pal_Mem_free(temporaryPath);
    Pal_Mem_free(targetPath);
    return err;
  }
  err = Edr_readLockDocument(document);
  // Remembered separately because err changes below, and the lock may be released only if it was
  // obtained.
  const bool locked = err == 0;
  if (err == 0) err = Ole_stream_createByName(save.newFile, &save.workbookStream, 0, u"Workbook");
  if (err == 0) {
    save.buffer = static_cast<uint8_t *>(Pal_Mem_malloc(Excel_MaxRecordBody));
    if (save.buffer == nullptr) err = kNoMemory;
  }
  if (err == 0) {
    save.workbook = CompactTable_Workbook_retrieveFromEdr(document);
    if (save.workbook == nullptr) err = Excel_Save_Err_NotFound;
  }
  // Makes addOffset record positions; with 0 it would return without keeping any.
  save.keepPositions = 1;
  if (err == 0) err = write(&save);

  // From here on everything runs after failures too. The handles are closed from the inside out:
  // stream, compound file, then the file beneath them.
  Ole_stream_close(&save.sourceStream);
  Ole_docFile_close(&save.sourceCompound);
  if (save.sourceFile != nullptr) File_close(save.sourceFile);
  long closed = Ole_stream_close(&save.workbookStream);
  if (err == 0) err = closed;
  if (save.workbook != nullptr) {
    // The positions wait for the completion callback; a list left by an earlier save goes.
    CompactTable_FixUp_destroyAll(&save.workbook->fixUps);
    // The list changes owner here. The workbook keeps it until Excel_saveCompleteCallback takes
    // it, and save.offsets is cleared below so that only one owner remains.
    save.workbook->fixUps = save.offsets;
  } else {
    CompactTable_FixUp_destroyAll(&save.offsets);
  }
  save.offsets = nullptr;
  freeSheets(save.sheets);
  Pal_Mem_free(save.buffer);
  Pal_Mem_free(save.rowIndex.buffer);
  if (locked) Edr_readUnlockDocument(document);
  // The new file is finished only after its workbook stream was closed. The first error is the one
  // kept, but the close is made in either case.
  if (err == 0) err = Ole_docFile_sync(save.newFile);
  closed = Ole_docFile_close(&save.newFile);
  if (err == 0) err = closed;
  if (temporaryPath != nullptr) {
    // The new file takes the place, and the permissions, of the old one.
    struct stat old = {};
    if (err == 0 && stat(targetPath, &old) == 0) chmod(temporaryPath, old.st_mode & 07777);
    // Both names lie in the same directory, so rename swaps the file in as one step. If anything
    // failed before or here, the temporary file is removed and the old file stays in place.
    if (err == 0 && rename(temporaryPath, targetPath) != 0) err = Excel_Save_Err_File;
    if (err != 0) unlink(temporaryPath);
  }
  Url_destroy(temporaryUrl);
  Pal_Mem_free(temporaryPath);
  Pal_Mem_free(targetPath);
  return err;
}

// Only adapts the argument order: the context comes first here and second in Excel_saveFile.
long Excel_saveAsCallback(WenaxContext *ctx, Edr *document, const Url *url) {
  return Excel_saveFile(document, ctx, url);
}

long Excel_saveCompleteCallback(Edr *document, int32_t success) {
  CompactTable_Workbook *workbook = document != nullptr ? CompactTable_Workbook_retrieveFromEdr(document) : nullptr;
  if (workbook == nullptr) return Excel_Err_BadArgument;
  // The list is detached from the workbook at once, so it is used for one completion only and is
  // freed below whether or not the save succeeded.
  Excel_SaveOffset *list = workbook->fixUps;
  workbook->fixUps = nullptr;
  long err = 0;
  // After a failed save the positions are dropped unused and the result is 0.
  if (success) {
    for (Excel_SaveOffset *f = list; err == 0 && f != nullptr; f = f->next) {
      switch (f->kind) {
        case Excel_SaveOffset_Record:
          err = CompactTable_Record_setOffset(static_cast<CompactTable_Record *>(f->item), f->position);
          break;
        case Excel_SaveOffset_RecordBlock:
          err = CompactTable_Record_setBlockOffset(static_cast<CompactTable_Record *>(f->item), f->position);
          break;
        case Excel_SaveOffset_SheetBlock:
          CompactTable_RecordBlock_setStartPosition(static_cast<CompactTable_RecordBlock *>(f->item), f->position);
          break;
        // Here the item is a plain 32-bit number that receives the position directly.
        case Excel_SaveOffset_Value:
          *static_cast<uint32_t *>(f->item) = f->position;
          break;
        default:
          err = Excel_Err_BadArgument;
          break;
      }
    }
  }
  CompactTable_FixUp_destroyAll(&list);
  // The positions now point into the new file, which becomes the file the next save copies from; after a
  // failed save they still point into the old one, which stays the source.
  if (success && err == 0) {
    Url *source = nullptr;
    long got = Edr_getSourceUrl(document, &source);
    // The old address is destroyed only when a new one is in hand, so the workbook is not left
    // without a source. The workbook takes over the URL it is given here.
    if (got == 0 && source != nullptr) {
      Url_destroy(workbook->address);
      workbook->address = source;
    } else if (err == 0) {
      // A null URL without an error code is reported as lack of memory, so the caller does not
      // take it for success.
      err = got != 0 ? got : kNoMemory;
    }
  }
  return err;
}
