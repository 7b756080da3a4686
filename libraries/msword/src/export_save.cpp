// Saving a document loaded from a DOC file: the driver that opens the source again, the three rebuilt
// streams, and the copy of every other storage and stream of the source.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/savefile.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "export_internal.h"
#include "fs/file_disk.h"
#include "fs/filepath.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

// Saves a document by reading its source compound file again while a new one is written.
// Export_save fills one MSWord_ExportContext that the steps share: it creates the output and its
// three streams, openOrigDocStreams opens and checks the source, and parseEdrTree runs the export
// and then copies the remaining source entries through copyOleDirectory. The output has to exist
// before the source is opened, because the root class id is carried across at that point. Errors
// travel as a long with 0 for success, and the clean-up at the end of Export_save runs after a
// failed step too.
constexpr long kNoMemory = 1;
constexpr long kFileError = 2;  // the temporary file could not be made or put in place
constexpr uint32_t kCopyBlock = 4096;
constexpr uint16_t kWhichTableStream = 0x0200;

char *localPath(WenaxContext *ctx, const Url *url) { return File_localPathUtf8(ctx, url); }
bool sameFile(const char *a, const char *b) { return File_pathsNameOneFile(a, b); }
long makeTemporary(const char *target, char **path, Url **url) {
  return File_makeTemporaryBeside(target, kFileError, path, url);
}

// ASCII case is ignored, as the compound-file reader ignores it.
bool sameName(const char16_t *a, const char16_t *b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char16_t x = *a >= u'a' && *a <= u'z' ? static_cast<char16_t>(*a - 32) : *a;
    char16_t y = *b >= u'a' && *b <= u'z' ? static_cast<char16_t>(*b - 32) : *b;
    if (x != y) return false;
  }
  // The loop stops at the first terminator, so this is true only when both names end together:
  // "Data" matches "DATA", but against "Data1" it compares 0 with '1' and fails.
  return *a == *b;
}

// The root streams the save writes itself.
bool rebuiltStream(const char16_t *name, uint16_t wIdent) {
  // The output's table stream is named 1Table whichever one the source used, so an old 0Table must
  // be held back as well or it would stay behind as stale data.
  static const char16_t *const kRebuilt[] = {u"WordDocument", u"0Table", u"1Table", u"Data"};
  for (const char16_t *rebuilt : kRebuilt)
    if (sameName(name, rebuilt)) return true;
  // The root summary stream is held back for a Word 6 source only; that of a Word 97 source is
  // copied like any other stream.
  return wIdent == kWIdentWord6 && sameName(name, u"\x0005" u"SummaryInformation");
}

// The stream's bytes into a new stream of the same name; a read that fails fails the copy.
long copyStream(Ole_docFile *sourceDoc, int32_t entry, Ole_docFile *outputDoc, int32_t outputStorage,
                const char16_t *name, uint8_t *buffer) {
  Ole_stream *in = nullptr;
  Ole_stream *out = nullptr;
  long err = Ole_stream_open(sourceDoc, &in, entry);
  if (err == 0) err = Ole_stream_createByName(outputDoc, &out, outputStorage, name);
  while (err == 0) {
    uint32_t got = 0;
    long read = Ole_stream_readBlock(in, kCopyBlock, &got, buffer);
    if (read != 0 && read != Ole_Err_EndOfStream) {
      err = read;
      break;
    }
    // The last bytes can arrive together with the end-of-stream code, so they are written before
    // that code is tested. A block with no bytes also ends the loop, which could otherwise spin.
    if (got > 0) err = Ole_stream_writeGeneric(out, buffer, got);
    if (read == Ole_Err_EndOfStream || got == 0) break;
  }
  // Closing the output can fail too, and that counts unless an earlier error is already held. The
  // result of closing the input is ignored.
  long closed = Ole_stream_close(&out);
  if (err == 0) err = closed;
  Ole_stream_close(&in);
  return err;
}

// Footnotes, endnotes and comments are not written: a source that has any is refused rather than saved
// without them.
long refuseNotes(Ole_stream *wordDocument, uint16_t wIdent) {
  // ccpFtn, ccpAtn and ccpEdn in each generation's file information block.
  const uint32_t word97[] = {0x50, 0x5C, 0x60};
  const uint32_t word6[] = {0x38, 0x44, 0x48};
  // Any identifier other than Word 97 gets the Word 6 offsets, so the caller has to check the
  // identifier first.
  const uint32_t *offsets = wIdent == kWIdentWord97 ? word97 : word6;
  for (int i = 0; i < 3; i++) {
    uint32_t count = 0;
    long err = Ole_stream_seek(wordDocument, offsets[i], 0);
    if (err == 0) err = Ole_stream_readUInt32(wordDocument, &count);
    // A stream too short to hold the counts is a damaged source, not a read error.
    if (err == Ole_Err_EndOfStream || err == Ole_Err_SeekBeyondEnd) return kExportErrBadSource;
    if (err != 0) return err;
    if (count != 0) return kExportErrNotesNotWritten;
  }
  return 0;
}

// For a Word 6 source all three pointers name one stream. The comparisons keep that stream from
// being closed more than once, so they must run before srcWordDocument is closed.
void closeSourceStreams(MSWord_ExportContext *ec) {
  if (ec->srcData != ec->srcWordDocument) Ole_stream_close(&ec->srcData);
  if (ec->srcTable != ec->srcWordDocument) Ole_stream_close(&ec->srcTable);
  ec->srcData = nullptr;
  ec->srcTable = nullptr;
  Ole_stream_close(&ec->srcWordDocument);
  Ole_docFile_close(&ec->source);
}

}  // namespace

// On failure this returns with whatever it has opened still in the context; Export_save closes it
// through closeSourceStreams.
long openOrigDocStreams(MSWord_ExportContext *ec) {
  Url *source = nullptr;
  long err = Edr_getSourceUrl(ec->document, &source);
  if (err == 0 && source == nullptr) err = kNoMemory;
  if (err == 0) err = Ole_docFile_open(source, &ec->source, ec->ctx);
  Url_destroy(source);
  uint8_t classId[16] = {};
  if (err == 0) err = Ole_entry_readClassId(ec->source, 0, classId);
  if (err == 0) err = Ole_entry_writeClassId(ec->output, 0, classId);
  if (err == 0) err = Ole_stream_openByName(ec->source, &ec->srcWordDocument, 0, u"WordDocument");
  uint16_t wIdent = 0;
  if (err == 0) err = Ole_stream_readUInt16(ec->srcWordDocument, &wIdent);
  if (err == Ole_Err_EndOfStream) err = kExportErrBadSource;
  if (err != 0) return err;
  if (wIdent == kWIdentWord97 || wIdent == kWIdentWord6) {
    err = refuseNotes(ec->srcWordDocument, wIdent);
    if (err != 0) return err;
  }
  if (wIdent == kWIdentWord97) {
    uint16_t flags = 0;
    err = Ole_stream_seek(ec->srcWordDocument, 10, 0);
    if (err == 0) err = Ole_stream_readUInt16(ec->srcWordDocument, &flags);
    if (err == Ole_Err_EndOfStream || err == Ole_Err_SeekBeyondEnd) err = kExportErrBadSource;
    // Bit 0x0200 of the flags at offset 10 tells which table stream is current: flags of 0x1200
    // select 1Table, 0x1000 selects 0Table.
    const char16_t *table = (flags & kWhichTableStream) != 0 ? u"1Table" : u"0Table";
    if (err == 0) err = Ole_stream_openByName(ec->source, &ec->srcTable, 0, table);
    // A Data stream is optional: without one srcData is null and the save goes on, so users of
    // srcData must allow for null.
    if (err == 0 && Ole_stream_openByName(ec->source, &ec->srcData, 0, u"Data") != 0) ec->srcData = nullptr;
    // Reading the identifier, note counts and flags has moved the position, so the stream is
    // rewound for its next reader.
    if (err == 0) err = Ole_stream_seek(ec->srcWordDocument, 0, 0);
    return err;
  }
  if (wIdent == kWIdentWord6) {
    // Word 6 keeps its tables and data inside the main stream, so the three pointers share one
    // stream and one read position.
    ec->srcTable = ec->srcWordDocument;
    ec->srcData = ec->srcWordDocument;
    return Ole_stream_seek(ec->srcWordDocument, 0, 0);
  }
  return kExportErrBadSource;
}

long parseEdrTree(MSWord_ExportContext *ec, Edr *document) {
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(document, &root);
  void *data = nullptr;
  if (err == 0) err = Edr_Obj_getPrivData(document, root, &data);
  // The root handle is released before the error is examined, so a failed private data lookup does
  // not leak it.
  if (root != nullptr) Edr_Obj_releaseHandle(document, root);
  if (err != 0) return err;
  ec->privData = static_cast<Export_PrivData *>(data);
  err = MSWord_Export_manager(ec);
  if (err == 0) err = MSWord_exportFIB(ec);
  // The copy uses wIdent from privData and the source opened earlier, and is reached only if both
  // export steps succeeded.
  if (err == 0) err = MSWord_exportOpaqueData(ec);
  return err;
}

long MSWord_exportOpaqueData(MSWord_ExportContext *ec) {
  if (ec->source == nullptr) return 0;
  return copyOleDirectory(ec->privData, ec->source, 0, ec->output, 0);
}

// Walks one storage and calls itself for each storage inside it. Storage 0 is the root, and each
// level of nesting allocates its own copy block.
long copyOleDirectory(const Export_PrivData *privData, Ole_docFile *sourceDoc, int32_t sourceStorage,
                      Ole_docFile *outputDoc, int32_t outputStorage) {
  const uint16_t wIdent = privData != nullptr ? privData->wIdent : kWIdentWord97;
  uint8_t *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(kCopyBlock));
  if (buffer == nullptr) return kNoMemory;
  int32_t entry = 0;
  long err = Ole_entry_first(sourceDoc, sourceStorage, &entry);
  while (err == 0) {
    const char16_t *name = nullptr;
    int32_t type = 0;
    err = Ole_entry_readName(sourceDoc, entry, &name);
    if (err == 0) err = Ole_entry_readType(sourceDoc, entry, &type);
    if (err == 0 && name != nullptr && type == Ole_Type_Stream) {
      // The rebuilt names are held back at the root only; a stream called "Data" inside an
      // embedded object's storage is still copied.
      if (!(sourceStorage == 0 && rebuiltStream(name, wIdent)))
        err = copyStream(sourceDoc, entry, outputDoc, outputStorage, name, buffer);
    } else if (err == 0 && name != nullptr && type == Ole_Type_Storage && entry != sourceStorage) {
      uint8_t classId[16] = {};
      int32_t made = 0;
      err = Ole_entry_readClassId(sourceDoc, entry, classId);
      if (err == 0) err = Ole_entry_createDirectory(outputDoc, outputStorage, name, classId, &made);
      // The new storage's entry number becomes the output parent for the nested call, which keeps
      // the tree's shape.
      if (err == 0) err = copyOleDirectory(privData, sourceDoc, entry, outputDoc, made);
    }
    if (err == 0) err = Ole_entry_next(sourceDoc, sourceStorage, &entry);
  }
  Pal_Mem_free(buffer);
  // Running out of entries is the normal end and becomes 0. Without this an empty inner storage
  // would stop the loop of the storage around it.
  return err == Ole_Err_NoChild || err == Ole_Err_NoMoreEntries ? 0 : err;
}

long Export_save(WenaxContext *ctx, Edr *document, const Url *targetUrl) {
  auto *ec = static_cast<MSWord_ExportContext *>(Pal_Mem_calloc(1, sizeof(MSWord_ExportContext)));
  if (ec == nullptr) return kNoMemory;
  ec->document = document;
  ec->ctx = ctx;
  MSWord_initFIB(ec);
  MSWord_initDOP(ec);
  MSWord_ExpMgr_initialise(ec);
  long err = Edr_getSourceUrl(document, &ec->sourceUrl);
  if (err == 0 && (ec->sourceUrl == nullptr || targetUrl == nullptr)) err = kNoMemory;
  char *sourcePath = nullptr;
  char *targetPath = nullptr;
  char *temporaryPath = nullptr;
  if (err == 0) {
    sourcePath = localPath(ctx, ec->sourceUrl);
    targetPath = localPath(ctx, targetUrl);
    if (targetPath == nullptr) err = kNoMemory;
  }
  // The source is read while the output is written: a target that is the source itself is written under a
  // temporary name beside it and put in its place only once complete.
  if (err == 0 && sameFile(sourcePath, targetPath)) {
    err = makeTemporary(targetPath, &temporaryPath, &ec->temporaryUrl);
  } else {
    // From here sourceUrl stays set only when the save goes over its own source. Clearing it also
    // keeps the Url_destroy at the end from freeing it twice.
    Url_destroy(ec->sourceUrl);
    ec->sourceUrl = nullptr;
  }
  if (err == 0) err = Ole_docFile_create(ec->temporaryUrl != nullptr ? ec->temporaryUrl : targetUrl, &ec->output, ctx);
  if (err == 0) err = Ole_stream_createByName(ec->output, &ec->outData, 0, u"Data");
  if (err == 0) err = Ole_stream_createByName(ec->output, &ec->outTable, 0, u"1Table");
  if (err == 0) err = Ole_stream_createByName(ec->output, &ec->outWordDocument, 0, u"WordDocument");
  if (err == 0) err = openOrigDocStreams(ec);
  if (err == 0) err = parseEdrTree(ec, document);

  // The source must be closed before the rename below replaces it.
  closeSourceStreams(ec);
  if (ec->output != nullptr) {
    long synced = Ole_docFile_sync(ec->output);
    // The first error is the one reported; later sync and close errors count only if nothing
    // failed before.
    if (err == 0) err = synced;
    Ole_stream_close(&ec->outWordDocument);
    Ole_stream_close(&ec->outTable);
    Ole_stream_close(&ec->outData);
    long closed = Ole_docFile_close(&ec->output);
    if (err == 0) err = closed;
  }
  if (temporaryPath != nullptr) {
    // The new file takes the place, and the permissions, of the old one.
    struct stat old = {};
    // The mode is read while targetPath still names the old file. The mask drops the file type
    // bits, so 0100644 gives 0644.
    if (err == 0 && stat(targetPath, &old) == 0) chmod(temporaryPath, old.st_mode & 07777);
    if (err == 0 && rename(temporaryPath, targetPath) != 0) err = kFileError;
    // Any failure, including that of the rename, removes the temporary file and leaves the old
    // document in place.
    if (err != 0) unlink(temporaryPath);
  }
  MSWord_ExpMgr_finalise(ec);
  Url_destroy(ec->temporaryUrl);
  Url_destroy(ec->sourceUrl);
  Pal_Mem_free(temporaryPath);
  Pal_Mem_free(targetPath);
  Pal_Mem_free(sourcePath);
  Pal_Mem_free(ec);
  return err;
}
