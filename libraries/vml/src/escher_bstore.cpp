// The blip store: where each picture lives, its data loaded and decoded on first use, released, and handed
// to the document's picture store.
#include <climits>
#include <cstring>

#include "drawing/drawinginfo.h"
#include "escher_internal.h"
#include "fs/file.h"
#include "image/image.h"
#include "metafile/wmf.h"
#include "pal/mem.h"
#include "vml/escher.h"

using namespace escher;
using namespace escher_err;

namespace {

// Pictures are decoded at once in the calling thread, recognised by their bytes, and subsampled as the
// document pictures are.
constexpr uint32_t kDecodeFlags = Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_Subsample;
static_assert(kDecodeFlags == 517);

// A blip record's instance names its type; the instance with its lowest bit flipped says that a second
// 16-byte id follows the first.
constexpr uint32_t kBlipIdBytes = 16;
// JPEG, PNG and DIB blips carry a tag byte before their data.
constexpr uint32_t kBitmapTagBytes = 1;

int32_t kindOf(uint8_t blipType) {
  switch (blipType) {
    case Escher_BlipType_Jpeg:
    case Escher_BlipType_CmykJpeg:
      return Escher_BlipKind_Jpeg;
    case Escher_BlipType_Png:
      return Escher_BlipKind_Png;
    case Escher_BlipType_Dib:
      return Escher_BlipKind_Dib;
    default:
      return Escher_BlipKind_Other;
  }
}

bool isBitmap(int32_t kind) {
  return kind == Escher_BlipKind_Jpeg || kind == Escher_BlipKind_Png || kind == Escher_BlipKind_Dib;
}

// Releases what the entry holds. The memory file under an image owns the data; data the entry is marked
// as having released already is not freed again.
void releaseEntry(Escher_BStoreEntry *entry) {
  if (entry->image != nullptr)
    Image_destroy(entry->image);
  else if (entry->data != nullptr && !entry->released)
    Pal_Mem_free(entry->data);
  entry->image = nullptr;
  entry->data = nullptr;
  entry->dataLength = 0;
  entry->released = 1;
}

// One blip store entry: where its blip lives.
long entryChild(void *user, Escher_Iterator *, const Escher_RecordHeader *h) {
  auto *reader = static_cast<Escher *>(user);
  if (h->type != kBse) return 0;
  // An entry too short for its fixed part keeps its place in the store, so that the blip numbers of the
  // entries after it still match, but points nowhere.
  uint8_t fbse[kBseFixedBytes] = {};
  bool whole = h->length >= kBseFixedBytes;
  if (whole)
    if (long err = Escher_stream_read(&reader->stream, fbse, sizeof fbse); err != 0) return err;
  Escher_BStoreEntry entry{};
  uint32_t size = le32(fbse + kBseSizeAt), offset = le32(fbse + kBseOffsetAt);
  entry.blipType = fbse[0];
  entry.stream = reader->stream;
  if (!whole || size == 0 || offset == kNoBlipOffset) {
    entry.blipType = Escher_BlipType_Empty;
    entry.offset = offset;
  } else if (reader->pictureStream.kind == Escher_StreamKind_None) {
    // Without a picture stream the blip follows its entry.
    entry.size = size;
    entry.offset = Escher_stream_tell(&reader->stream);
  } else {
    entry.size = size;
    entry.stream = reader->pictureStream;
    entry.offset = offset;
  }
  // The copy runs no iteration of its own.
  entry.stream.nesting = 0;
  entry.kind = kindOf(entry.blipType);
  if (reader->blipCount == reader->blipCapacity) {
    auto *grown = static_cast<Escher_BStoreEntry *>(
        Pal_Mem_realloc(reader->blips, (size_t(reader->blipCapacity) + 1) * sizeof(Escher_BStoreEntry)));
    if (grown == nullptr) return kNoMemory;
    reader->blips = grown;
    ++reader->blipCapacity;
  }
  reader->blips[reader->blipCount++] = entry;
  return 0;
}

// Opens the loaded data as a memory file that takes it over, and makes the image from it.
long decode(Escher *reader, Escher_BStoreEntry *entry) {
  if (entry->kind == Escher_BlipKind_Dib && entry->dataLength <= UINT32_MAX) {
    uint32_t length = 0;
    uint8_t *bmp = bitmapFile(Escher_BlipType_Dib, entry->data, uint32_t(entry->dataLength), &length);
    if (bmp == nullptr) return kNoMemory;
    Pal_Mem_free(entry->data);
    entry->data = bmp;
    entry->dataLength = length;
  }
  File *file = nullptr;
  long err = File_openMemFss(entry->data, entry->dataLength, 1, File_Flag_Read, &file, nullptr, reader->ctx);
  if (err == 0) err = Image_createFromFile(reader->ctx, file, nullptr, nullptr, 0, 0, kDecodeFlags, &entry->image);
  // The memory file owns the data from here on: both calls free it when they fail, and the image's decoding
  // frees it with the file once a pass is done, so the entry no longer points at it.
  if (err != 0) entry->image = nullptr;
  entry->data = nullptr;
  entry->dataLength = 0;
  return err;
}

}  // namespace

namespace escher {

uint32_t blipInstance(uint32_t blipType) {
  switch (blipType) {
    case Escher_BlipType_Emf:
      return 0x03D4;
    case Escher_BlipType_Wmf:
      return 0x0216;
    case Escher_BlipType_Pict:
      return 0x0542;
    case Escher_BlipType_Jpeg:
      return 0x046A;
    case Escher_BlipType_Png:
      return 0x06E0;
    case Escher_BlipType_Dib:
      return 0x07A8;
    case Escher_BlipType_CmykJpeg:
      return 0x06E2;
    default:
      return 0;
  }
}

bool isBitmapBlip(uint32_t blipType) {
  return (blipType >= Escher_BlipType_Jpeg && blipType <= Escher_BlipType_Dib) || blipType == Escher_BlipType_CmykJpeg;
}

uint8_t *bitmapFile(uint32_t blipType, const uint8_t *data, uint32_t length, uint32_t *fileLength) {
  uint8_t *bmp = nullptr;
  // A DIB whose header the BMP reader would not know is handed on as it is, and fails to decode there.
  if (blipType == Escher_BlipType_Dib && length <= INT32_MAX &&
      WMF_bmpFileFromDib(data, int32_t(length), 0, &bmp) == 0 && bmp != nullptr) {
    *fileLength = length + 14;
    return bmp;
  }
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(length == 0 ? 1 : length));
  if (copy != nullptr && length != 0) std::memcpy(copy, data, length);
  *fileLength = length;
  return copy;
}

}  // namespace escher

long Escher_BStore_initialise(Escher *reader, const Escher_RecordHeader *header) {
  if (reader->blips != nullptr) Escher_BStore_finalise(reader);
  reader->blipCount = 0;
  if (header->type != kBStoreContainer && header->type != kBse)
    return Escher_stream_skip(&reader->stream, header->length);
  if (header->instance == 0) return 0;
  reader->blips = static_cast<Escher_BStoreEntry *>(Pal_Mem_calloc(header->instance, sizeof(Escher_BStoreEntry)));
  if (reader->blips == nullptr) return kNoMemory;
  reader->blipCapacity = header->instance;
  long err = header->type == kBStoreContainer
                 ? Escher_iteratorStart(&reader->stream, header->length, entryChild, reader)
                 : entryChild(reader, nullptr, header);
  if (err != 0) Escher_BStore_finalise(reader);
  return err;
}

void Escher_BStore_finalise(Escher *reader) {
  for (int32_t i = reader->blipCount - 1; i >= 0; --i) releaseEntry(&reader->blips[i]);
  Pal_Mem_free(reader->blips);
  reader->blips = nullptr;
  reader->blipCount = 0;
  reader->blipCapacity = 0;
}

void Escher_BStore_destroyBlip(Escher *reader, int32_t index) {
  if (reader == nullptr || index < 0 || index >= reader->blipCount) return;
  releaseEntry(&reader->blips[index]);
}

long Escher_readImageData(Escher *reader, Escher_BStoreEntry *entry, int decodeImage) {
  if (entry->size == 0 || entry->image != nullptr) return 0;
  if (entry->data != nullptr) return decodeImage ? decode(reader, entry) : 0;
  Escher_stream *stream = &entry->stream;
  if (long err = Escher_stream_seek(stream, int64_t(entry->offset), 0); err != 0) return err;
  Escher_RecordHeader h;
  if (long err = Escher_readRecordHeader(stream, &h); err != 0) return err;
  uint32_t expected = blipInstance(entry->blipType), ids = 0;
  if (h.instance == expected)
    ids = 1;
  else if (h.instance == (expected ^ 1))
    ids = 2;
  else
    return kBlipInstance;
  uint64_t skip = uint64_t(ids) * kBlipIdBytes + (isBitmap(entry->kind) ? kBitmapTagBytes : 0);
  // A blip too short for its own header, ids and tag is no blip of its type.
  if (entry->size < int64_t(Escher_RecordHeaderBytes + skip)) return kBlipInstance;
  uint64_t length = uint64_t(entry->size) - Escher_RecordHeaderBytes - skip;
  if (long err = checkHeld(stream, skip + length); err != 0) return err;
  if (long err = Escher_stream_skip(stream, uint32_t(skip)); err != 0) return err;
  // One byte at least, so that an empty blip still has a block of its own.
  auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(length != 0 ? size_t(length) : 1));
  if (data == nullptr) return kNoMemory;
  if (long err = Escher_stream_read(stream, data, uint32_t(length)); err != 0) {
    Pal_Mem_free(data);
    return err;
  }
  entry->data = data;
  entry->dataLength = length;
  entry->released = 0;
  return decodeImage ? decode(reader, entry) : 0;
}

long Escher_registerBstore(Escher *reader) {
  for (int32_t i = 0; i < reader->blipCount; ++i) {
    Escher_BStoreEntry *entry = &reader->blips[i];
    bool bitmap = isBitmap(entry->kind);
    long err = Escher_readImageData(reader, entry, bitmap);
    if (err == 0)
      err = bitmap ? Edr_Drawing_addBlipImage(reader->document, 0, i, entry->image)
                   : Edr_Drawing_addBlipMetaFile(reader->document, 0, i, entry->data, size_t(entry->dataLength));
    if (err != 0) return err;
  }
  return 0;
}
