// The registry's picture store: blips kept sorted by their two keys, and linked picture files read for it.
#include <cstring>

#include "drawing/drawinginfo.h"
#include "drawinginfo_internal.h"
#include "edr/docprops.h"
#include "fs/file.h"
#include "fs/filetype.h"
#include "image/decoder.h"
#include "image/image.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

using namespace drawing_err;

// File types of the decoders, and the block size of metafile reads.
constexpr int32_t kTypeBmp = 4, kTypeEmf = 8, kTypeGif = 10, kTypeJpeg = 17, kTypeJps = 19, kTypePngs = 20,
                  kTypePng = 27, kTypeWmf = 34, kTypeTiff = 68;
constexpr size_t kReadBlock = 1024;
// The image of a linked bitmap: decoded synchronously after recognition, with threshold subsampling.
constexpr uint32_t kBlipImageFlags = Image_Flag_Subsample | Image_Flag_Recognise | Image_Flag_Synchronous;

// First key unsigned, then second key signed.
int32_t compareKeys(const void *key, const void *stored) {
  const auto *a = static_cast<const Edr_BlipEntry *>(key);
  const auto *b = static_cast<const Edr_BlipEntry *>(stored);
  if (a->key1 != b->key1) return a->key1 < b->key1 ? -1 : 1;
  if (a->key2 != b->key2) return a->key2 < b->key2 ? -1 : 1;
  return 0;
}

Edr_BlipEntry *blipAt(ArrayListStruct *blips, int32_t index) {
  return reinterpret_cast<Edr_BlipEntry *>(blips->storage) + index;
}

// The first blip whose first key is not below key1.
int32_t firstOfKey(ArrayListStruct *blips, uint32_t key1) {
  int32_t low = 0, high = blips->count;
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    if (blipAt(blips, mid)->key1 < key1) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// Files the prepared entry under its key, replacing what the key held; the entry is freed on failure.
long store(Edr *doc, Edr_BlipEntry *entry) {
  drawing::WriteLock lock(doc);
  long err = lock.error();
  Edr_DrawingInfo *info = err == 0 ? Edr_DrawingInfo_get(doc) : nullptr;
  if (err == 0 && info == nullptr) err = kMissing;
  if (err == 0 && ArrayListStruct_addSorted(info->blips, compareKeys, entry) != 0) err = kNoMemory;
  if (err != 0) {
    Image_destroy(entry->image);
    Pal_Mem_free(entry->data);
  }
  return err;
}

// The whole of a metafile into a new block; nothing when the file system gives no size.
long readMetafile(WenaxContext *ctx, const Url *url, uint8_t **data, size_t *length) {
  File *file = nullptr;
  uint32_t granted = 0;
  long err = File_open(url, File_Flag_Read, &file, &granted, ctx);
  if (err != 0) return err;
  uint64_t size = 0;
  if (File_getInfo(file, File_Info_Size, &size) != 0) return File_close(file);
  if (size > Edr_Drawing_maxMetafileBytes(ctx)) {
    File_close(file);
    return kBadArgument;
  }
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_calloc(1, size > 0 ? size : 1));
  if (buffer == nullptr) {
    File_close(file);
    return kNoMemory;
  }
  size_t filled = 0;
  for (;;) {
    size_t want = size - filled < kReadBlock ? size - filled : kReadBlock;
    size_t got = 0;
    if (want > 0) err = File_readBuffer(file, buffer + filled, want, &got);
    if (err != 0) break;
    filled += got;
    if (got < kReadBlock) break;
  }
  long closed = File_close(file);
  if (err == 0) err = closed;
  if (err != 0) {
    Pal_Mem_free(buffer);
    return err;
  }
  // A file shorter than its reported size gives the bytes it has.
  *data = buffer;
  *length = filled;
  return 0;
}

// The type of a picture whose first bytes are a metafile's header (an EMF header, a placeable or a standard
// WMF header), else 0: no image decoder knows metafiles, and the parts of an ODF package carry no name
// extension or media type to tell them by.
int32_t metafileTypeOf(File *file) {
  constexpr uint32_t kEmfSignature = 0x464D4520u, kPlaceableSignature = 0x9AC6CDD7u;
  const uint8_t *b = nullptr;
  size_t got = 0;
  if (File_read(file, 44, &b, &got) != 0) return 0;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | uint32_t{u16(at + 2)} << 16); };
  int32_t type = 0;
  if (got >= 44 && u32(0) == 1 && u32(40) == kEmfSignature)
    type = kTypeEmf;
  else if (got >= 4 && u32(0) == kPlaceableSignature)
    type = kTypeWmf;
  else if (got >= 18 && (u16(0) == 1 || u16(0) == 2) && u16(2) == 9 && (u16(4) == 0x100 || u16(4) == 0x300))
    type = kTypeWmf;
  (void)File_readDone(file, 0);
  return type;
}

}  // namespace

long Edr_Drawing_addBlipImage(Edr *doc, uint32_t key1, int32_t key2, Image *image) {
  if (doc == nullptr || image == nullptr) return kMissing;
  Edr_BlipEntry entry{key1, key2, nullptr, 0, nullptr};
  if (long err = Image_createFromImage(image, &entry.image); err != 0) return err;
  return store(doc, &entry);
}

long Edr_Drawing_addBlipMetaFile(Edr *doc, uint32_t key1, int32_t key2, const uint8_t *data, size_t length) {
  if (doc == nullptr) return kMissing;
  Edr_BlipEntry entry{key1, key2, nullptr, 0, nullptr};
  if (data != nullptr && length != 0) {
    entry.data = static_cast<uint8_t *>(Pal_Mem_malloc(length));
    if (entry.data == nullptr) return kNoMemory;
    std::memcpy(entry.data, data, length);
    entry.length = length;
  }
  return store(doc, &entry);
}

long Edr_Drawing_getBlip(Edr *doc, uint32_t key1, int32_t key2, Image **image, const uint8_t **data, uint64_t *length) {
  if (image != nullptr) *image = nullptr;
  if (data != nullptr) *data = nullptr;
  if (length != nullptr) *length = 0;
  if (doc == nullptr) return kMissing;
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr) return 0;
  Edr_BlipEntry key{key1, key2, nullptr, 0, nullptr};
  void *found = nullptr;
  ArrayListStruct_findSortedPtr(info->blips, compareKeys, &key, &found);
  if (found == nullptr) return 0;
  const auto *blip = static_cast<const Edr_BlipEntry *>(found);
  if (image != nullptr) *image = blip->image;
  if (data != nullptr) *data = blip->data;
  if (length != nullptr) *length = blip->length;
  return 0;
}

uint32_t Edr_Drawing_getBlipCount(Edr *doc, uint32_t key1) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr) return 0;
  int32_t first = firstOfKey(info->blips, key1);
  int32_t end = key1 == UINT32_MAX ? info->blips->count : firstOfKey(info->blips, key1 + 1);
  return static_cast<uint32_t>(end - first);
}

int32_t Edr_Drawing_getHighestBlipIndex(Edr *doc, uint32_t key1) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr) return -1;
  int32_t end = key1 == UINT32_MAX ? info->blips->count : firstOfKey(info->blips, key1 + 1);
  if (end == 0 || blipAt(info->blips, end - 1)->key1 != key1) return -1;
  return blipAt(info->blips, end - 1)->key2;
}

long Edr_Drawing_readBlip(WenaxContext *ctx, Edr *doc, const Url *url, const char16_t *mimeType, int32_t *kind,
                          Image **image, uint8_t **data, size_t *length) {
  if (kind != nullptr) *kind = drawing_blip::kNone;
  if (image != nullptr) *image = nullptr;
  if (data != nullptr) *data = nullptr;
  if (length != nullptr) *length = 0;
  if (ctx == nullptr || doc == nullptr || url == nullptr || kind == nullptr || image == nullptr || data == nullptr ||
      length == nullptr)
    return kMissing;
  // A linked picture is read only from where the document may load from, so that a document cannot pull
  // files from elsewhere on the machine into what it shows.
  if (long err = Edr_checkDependentUrl(doc, url); err != 0) return err;

  File *file = nullptr;
  uint32_t granted = 0;
  long err = File_open(url, File_Flag_Read, &file, &granted, ctx);
  if (err != 0) return err;
  int32_t score = 0, type = File_Type_Undetermined;
  err = Image_recogniseFile(ctx, file, &score, &type);
  const bool recognised = err == 0 && score == 100 && type != File_Type_Undetermined && type != File_Type_Unknown;
  const int32_t metafile = err == 0 && !recognised ? metafileTypeOf(file) : 0;
  long closed = File_close(file);
  if (err == 0) err = closed;
  if (err != 0) return err;
  if (metafile != 0) {
    type = metafile;
  } else if (!recognised) {
    if (long e = File_getTypeFromUrl(url, nullptr, &type); e != 0) return e;
    if (type == File_Type_Unknown && mimeType != nullptr)
      type = File_getTypeFromMimeString(mimeType, ustrlen(mimeType));
  }

  switch (type) {
    case kTypeBmp:
    case kTypeGif:
    case kTypePng:
    case kTypeJpeg:
    case kTypeJps:
    case kTypePngs:
    case kTypeTiff: {
      Image *made = nullptr;
      err = Image_create(ctx, url, nullptr, 0, nullptr, nullptr, 0, 0, kBlipImageFlags, &made);
      if (err != 0) return err;
      // The store's entry for a bitmap holds the image; its data is a one-byte marker.
      auto *marker = static_cast<uint8_t *>(Pal_Mem_calloc(1, 1));
      if (marker == nullptr) {
        Image_destroy(made);
        return kNoMemory;
      }
      *kind = type == kTypeBmp || type == kTypeGif || type == kTypePng ? drawing_blip::kBitmap : drawing_blip::kJpeg;
      *image = made;
      *data = marker;
      *length = 1;
      return 0;
    }
    case kTypeEmf:
    case kTypeWmf: {
      uint8_t *bytes = nullptr;
      size_t count = 0;
      err = readMetafile(ctx, url, &bytes, &count);
      if (err != 0 || bytes == nullptr) return err;
      *kind = drawing_blip::kMetafile;
      *data = bytes;
      *length = count;
      return 0;
    }
    default:
      return 0;
  }
}
