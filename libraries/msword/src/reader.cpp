// The DOC reader state: its creation and destruction, the streams of the compound file with the FIB, the
// little-endian read helpers and the import's error policy.
#include "msword/reader.h"

#include "model_internal.h"
#include "msword/lists.h"

#include <cstring>
#include <type_traits>

#include "msword/styles.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "vml/escher.h"

namespace {

constexpr int32_t kRootStorage = 0;
// The font index that stands for none. Zero would not do, as it is the index of the first font.
constexpr uint16_t kNoFont = 0xFFFF;

// Takes the bytes from last to first, so the result does not depend on the machine's byte order or
// on alignment. Bytes 34 12 give 0x1234. Building in the unsigned type keeps the shifts defined,
// and the final cast turns FE FF into -2 for a 16-bit signed read.
template <class T>
T littleEndian(const uint8_t *p) {
  using U = std::make_unsigned_t<T>;
  U v = 0;
  for (size_t i = sizeof(T); i-- > 0;) v = static_cast<U>((v << 8) | p[i]);
  return static_cast<T>(v);
}

// A stream of a Word 97 file that may be missing: absent is no error, any other failure is.
long openOptionalStream(wordDocInfo *info, const char16_t *name, Ole_stream **stream) {
  // A stream left null here is reported later by MSWord_readStreamBytes, once something needs to
  // be read from it.
  long err = Ole_stream_openByName(info->oleFile, stream, kRootStorage, name);
  if (err == Ole_Err_NoChild) {
    *stream = nullptr;
    return 0;
  }
  return err;
}

// Running sums of the lengths: 100, 20 and 5 give starts of 0, 100, 120 and 125. The extra last
// entry is the end of all the text. The order of the array fixes which index means which
// sub-document.
void fillSubDocumentStarts(wordDocInfo *info) {
  const FIB &f = info->fib;
  const uint32_t lengths[MSWord_SubDocumentCount] = {f.ccpText, f.ccpFtn, f.ccpHdd,  f.ccpMcr,
                                                     f.ccpAtn,  f.ccpEdn, f.ccpTxbx, f.ccpHdrTxbx};
  info->subDocumentStart[0] = 0;
  for (int k = 0; k < MSWord_SubDocumentCount; k++)
    info->subDocumentStart[k + 1] = info->subDocumentStart[k] + lengths[k];
}

}  // namespace

// Zeroed memory makes every pointer null and every count 0, so wordDocInfo_destroy can be called
// after any later step fails.
long wordDocInfo_create(wordDocInfo **info) {
  *info = static_cast<wordDocInfo *>(Pal_Mem_calloc(1, sizeof(wordDocInfo)));
  if (*info == nullptr) return MSWord_Err_NoMemory;
  (*info)->symbolFont = kNoFont;
  (*info)->wingdingsFont = kNoFont;
  return 0;
}

void wordDocInfo_destroy(wordDocInfo *info) {
  if (info == nullptr) return;
  // The Office Art reader reads the streams until it goes.
  Escher_destroy(info->escher);
  info->escher = nullptr;
  // The streams belong to the compound file, so they are closed before it.
  closeDocumentStreams(info);
  Ole_docFile_close(&info->oleFile);
  Pal_Mem_free(info->styleSheet);
  Pal_Mem_free(info->styleSlots);
  // cstd may be set while styles is null, so the pointer is tested before the loop.
  if (info->styles != nullptr) {
    for (uint32_t i = 0; i < info->cstd; i++) {
      Pal_Mem_free(info->styles[i].name);
      Pal_Mem_free(info->styles[i].regions);
    }
    Pal_Mem_free(info->styles);
  }
  // This loop trusts the count alone. Whoever takes the fonts out of info must zero fontCount too,
  // as Msword_addPrivData does.
  for (uint32_t i = 0; i < info->fontCount; i++) Pal_Mem_free(info->fonts[i].name);
  Pal_Mem_free(info->fonts);
  for (uint32_t i = 0; i < info->sectionCount; i++) Pal_Mem_free(info->sections[i].sepx);
  Pal_Mem_free(info->sections);
  Pal_Mem_free(info->papxBte);
  Pal_Mem_free(info->papxPages);
  Pal_Mem_free(info->chpxBte);
  Pal_Mem_free(info->chpxPages);
  Pal_Mem_free(info->clx);
  // Only the array goes; its entries point into clx.
  Pal_Mem_free(info->prcs);
  Pal_Mem_free(info->plcPcd);
  Pal_Mem_free(info->plcfhdd);
  Pal_Mem_free(info->text.bytes);
  for (uint8_t *table : info->fieldTables) Pal_Mem_free(table);
  finaliseBookmarksTable(info);
  destroyLevelList(info);
  destroyLfoList(info);
  for (uint8_t *table : info->textBoxTables) Pal_Mem_free(table);
  for (uint8_t *table : info->spaTables) Pal_Mem_free(table);
  Pal_Mem_free(info->dggInfo);
  Pal_Mem_free(info);
}

// Needs oleFile to be open. The first two bytes of the main stream decide which FIB layout is
// read. Streams opened before an error stay in info and are closed when it is destroyed.
long openDocumentStreamsAndFIB(wordDocInfo *info) {
  long err = Ole_stream_openByName(info->oleFile, &info->wordDocument, kRootStorage, u"WordDocument");
  if (err != 0) return err;
  uint16_t magic = 0;
  if ((err = Ole_stream_readUInt16(info->wordDocument, &magic)) != 0) return err;
  if (magic == MSWord_Word97Ident) {
    if ((err = readWord80FIB(info)) != 0) return err;
    // A Word 97 file may carry two table streams, and this flag in the FIB names the current one,
    // so the FIB has to be read first.
    const char16_t *table = (info->fib.flags & msword_fib::kWhichTableStream) != 0 ? u"1Table" : u"0Table";
    if ((err = openOptionalStream(info, table, &info->table)) != 0) return err;
    if ((err = openOptionalStream(info, u"Data", &info->data)) != 0) return err;
  } else if (magic == MSWord_Word6Ident) {
    if ((err = readWord60FIB(info)) != 0) return err;
    // Word 6 keeps its tables in the main stream. Sharing the pointer lets later readers use
    // info->table for both generations.
    info->table = info->wordDocument;
    info->data = info->wordDocument;
  } else {
    return MSWord_Err_BadMagic;
  }
  fillSubDocumentStarts(info);
  return 0;
}

void closeDocumentStreams(wordDocInfo *info) {
  // A Word 6 file's table and Data streams are its WordDocument stream, closed once.
  if (info->table == info->wordDocument) info->table = nullptr;
  if (info->data == info->wordDocument) info->data = nullptr;
  Ole_stream_close(&info->table);
  Ole_stream_close(&info->data);
  Ole_stream_close(&info->wordDocument);
}

// Entry k + 1 is the start of the following sub-document and so the exclusive end of this one. An
// index out of range gives the end of the whole text.
uint32_t MSWord_currentSubDocumentEnd(const wordDocInfo *info) {
  int32_t k = info->subDocument;
  if (k < 0 || k >= MSWord_SubDocumentCount) return info->subDocumentStart[MSWord_SubDocumentCount];
  return info->subDocumentStart[k + 1];
}

// These read without a bounds check; the caller makes sure that the 2 or 4 bytes are there.
uint16_t readUint16NoInc(const uint8_t *p) { return littleEndian<uint16_t>(p); }
int16_t readInt16NoInc(const uint8_t *p) { return littleEndian<int16_t>(p); }
uint32_t readUint32NoInc(const uint8_t *p) { return littleEndian<uint32_t>(p); }
int32_t readInt32NoInc(const uint8_t *p) { return littleEndian<int32_t>(p); }

// The cursor versions read and then step past the value, so a record can be taken field by field.
uint16_t readUint16(const uint8_t **cursor) {
  uint16_t v = readUint16NoInc(*cursor);
  *cursor += 2;
  return v;
}
int16_t readInt16(const uint8_t **cursor) {
  int16_t v = readInt16NoInc(*cursor);
  *cursor += 2;
  return v;
}
uint32_t readUint32(const uint8_t **cursor) {
  uint32_t v = readUint32NoInc(*cursor);
  *cursor += 4;
  return v;
}
int32_t readInt32(const uint8_t **cursor) {
  int32_t v = readInt32NoInc(*cursor);
  *cursor += 4;
  return v;
}

// Checks the range against the stream's size before allocating, so a damaged length cannot ask for
// a huge block. The caller frees the result with Pal_Mem_free; on an error it is null.
long MSWord_readStreamBytes(Ole_stream *stream, uint32_t offset, uint32_t length, uint8_t **bytes) {
  *bytes = nullptr;
  if (stream == nullptr) return MSWord_Err_TableStream;
  uint32_t size = Ole_stream_size(stream);
  if (offset > size) return Ole_Err_SeekBeyondEnd;
  // Subtracting from size avoids the wrap that offset + length could have. With size 1000 and
  // offset 990, a length of 20 exceeds the 10 left and fails.
  if (length > size - offset) return Ole_Err_EndOfStream;
  // One byte more keeps an empty table a valid block.
  auto *block = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(length) + 1));
  if (block == nullptr) return MSWord_Err_NoMemory;
  uint32_t got = 0;
  long err = length == 0 ? 0 : Ole_stream_readBlockFrom(stream, offset, length, &got, block);
  // A short read counts as an error, so a caller never receives a block that is only partly
  // filled.
  if (err == 0 && got != length) err = Ole_Err_EndOfStream;
  if (err != 0) {
    Pal_Mem_free(block);
    return err;
  }
  *bytes = block;
  return 0;
}

// Lets an import go on after damage in one part: such an error goes to held and 0 is returned. No
// memory, a stop or a tear-down comes back to the caller and clears held. An err of 0 leaves held
// alone, while a later error replaces an earlier one.
long MSWord_suppressError(long err, long *held) {
  if (err == 0) return 0;
  if (err == MSWord_Err_NoMemory || err == MSWord_Err_Stopped || err == MSWord_Err_TornDown) {
    *held = 0;
    return err;
  }
  *held = err;
  return 0;
}
