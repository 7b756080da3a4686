// The drawing group of a PPT save: the Office Art drawing group rewritten with the model's shape-id clusters,
// and the picture store rebuilt with the new "Pictures" stream, the source's pictures copied back to back and
// the model's other pictures written as JPEG or PNG; the uses added by shapes given new ids raise the counts.
#include <cstdint>
#include <cstring>

#include "drawing/drawinginfo.h"
#include "edr/edr.h"
#include "fs/estream.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/encode.h"
#include "image/image.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "picture_bytes.h"
#include "ppt_internal.h"
#include "presentation/ppt_save.h"
#include "wasp/bitmap.h"

namespace {

using namespace ppt_err;
using ppt_save_err::kStoreOverrun;

constexpr uint32_t kDggContainer = 0xF000;
constexpr uint32_t kBStoreContainer = 0xF001;
constexpr uint32_t kDgg = 0xF006;
constexpr uint32_t kBse = 0xF007;
constexpr uint32_t kFbseBytes = 36;
constexpr uint32_t kFbseSize = 20;
constexpr uint32_t kFbseRefs = 24;
constexpr uint32_t kFbseDelay = 28;
constexpr uint32_t kNoDelay = 0xFFFFFFFF;
constexpr uint32_t kBlipPrefix = 17;  // the 16-byte UID and the tag byte
constexpr uint32_t kJpegType = 5, kPngType = 6;
constexpr uint16_t kJpegInstance = 0x46A, kPngInstance = 0x6E0;
constexpr uint32_t kJpegRecord = 0xF01D, kPngRecord = 0xF01E;
constexpr int32_t kQuality = 90;

void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
uint32_t get32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t addedUses(const PPT_Writer *w, uint32_t index) {
  for (uint32_t i = 0; i < w->blipUseCount; ++i)
    if (w->blipUses[i].index == index) return w->blipUses[i].uses;
  return 0;
}

long dggContainer_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  if (h->type == kBStoreContainer) {
    w->hasPictureStore = 1;
    return saveBstoreContainer(w, h);
  }
  if (h->type != kDgg) return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
  long err = PPT_Save_pushContainer(w, h);
  uint8_t *body = nullptr;
  if (err == 0) err = PPT_readBody(it->stream, h->length, &body);
  size_t length = h->length;
  // The drawing info writes its clusters over the record; the body may grow.
  if (err == 0) err = Edr_Drawing_updateDrawingGroup(w->document, &body, &length);
  if (err == 0 && length > 0xFFFFFFFFu) err = kNoMemory;
  if (err == 0 && length != 0) err = Ole_stream_writeGeneric(w->outputStream, body, uint32_t(length));
  Pal_Mem_free(body);
  if (err == 0) err = PPT_Save_popContainer(w);
  return err;
}

long dggContainer_endCb(PPT_Writer *w) {
  if (w->hasPictureStore || Edr_Drawing_getBlipCount(w->document, 0) == 0) return 0;
  Escher_RecordHeader h{Escher_ContainerVersion, 0, kBStoreContainer, 0};
  return saveBstoreContainer(w, &h);
}

// The picture's bytes as JPEG or PNG: its own when it was read from such a file, else its pixels encoded.
// Nothing (and no error) when it cannot be had.
void encodePicture(Image *image, bool *jpeg, uint8_t **bytes, size_t *length) {
  *bytes = nullptr;
  *length = 0;
  *jpeg = false;
  if (image == nullptr) return;
  uint32_t format = 0;
  presentation_picture::sourceBytes(image, &format, bytes, length);
  *jpeg = format == Image_Format_Jpeg;
  if (*bytes != nullptr) return;
  Image_LevelRange range = {0, 0, 0};
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  int32_t status = 0;
  Image_Claim *claim = nullptr;
  long err = Image_claim(image, uint32_t(Pixel_bestFormat(Wasp_Format_B5G5R5X1)), uint32_t(Pixel_bestFormat(Wasp_Format_G8)),
                         &range, nullptr, 0, nullptr, &colour, &alpha, &status, &claim);
  if (err == 0 && colour != nullptr) {
    err = *jpeg ? Jpeg_fromBitmap(colour, bytes, length, kQuality)
                : PngCreate_waspBitmapToPngMem(colour, alpha, bytes, length, nullptr);
    if (err != 0) {
      Pal_Mem_free(*bytes);
      *bytes = nullptr;
      *length = 0;
    }
  }
  Image_release(nullptr, claim);
}

// A picture of the model written as a new entry: its picture record, then its BSE.
long generatePicture(PPT_Writer *w, Ole_stream *pictures, int32_t index) {
  Image *image = nullptr;
  const uint8_t *data = nullptr;
  uint64_t dataLength = 0;
  long err = Edr_Drawing_getBlip(w->document, 0, index, &image, &data, &dataLength);
  if (err != 0) return err;
  bool jpeg = false;
  uint8_t *bytes = nullptr;
  size_t length = 0;
  encodePicture(image, &jpeg, &bytes, &length);
  if (length > 0xFFFFFFFFu - kBlipPrefix - Escher_RecordHeaderBytes) {
    Pal_Mem_free(bytes);
    bytes = nullptr;
    length = 0;
  }
  const uint32_t delay = Ole_stream_tell(pictures);
  uint32_t size = 0;
  if (bytes != nullptr) {
    const uint32_t body = kBlipPrefix + uint32_t(length);
    // The entry's size is the whole picture record's, header included, as readers of the store take it.
    size = uint32_t(Escher_RecordHeaderBytes) + body;
    uint8_t prefix[kBlipPrefix] = {};
    prefix[16] = 0xFF;
    Escher_RecordHeader h{0, jpeg ? kJpegInstance : kPngInstance, jpeg ? kJpegRecord : kPngRecord, body};
    err = Escher_writeRecordHeader(pictures, &h);
    if (err == 0) err = Ole_stream_writeGeneric(pictures, prefix, sizeof prefix);
    if (err == 0) err = Ole_stream_writeGeneric(pictures, bytes, uint32_t(length));
    Pal_Mem_free(bytes);
    if (err != 0) return err;
  }
  const uint8_t type = uint8_t(jpeg ? kJpegType : kPngType);
  uint8_t fbse[kFbseBytes] = {};
  fbse[0] = fbse[1] = type;
  fbse[18] = 0xFF;
  put32(fbse + kFbseSize, size);
  put32(fbse + kFbseRefs, 1);
  put32(fbse + kFbseDelay, delay);
  Escher_RecordHeader bse{2, type, kBse, kFbseBytes};
  return Escher_writeRecord(w->outputStream, &bse, fbse);
}

// A BSE of the source store copied, with its picture when it has one; `left` is what the store still holds.
long copyEntry(PPT_Writer *w, Ole_stream *pictures, uint32_t index, uint32_t *left) {
  if (*left < Escher_RecordHeaderBytes) return kStoreOverrun;
  Escher_RecordHeader h{};
  long err = Escher_readRecordHeader(&w->records, &h);
  if (err != 0) return err;
  *left -= uint32_t(Escher_RecordHeaderBytes);
  if (h.length > *left) return kStoreOverrun;
  *left -= h.length;
  if (h.type != kBse) return Escher_stream_skip(&w->records, h.length);
  uint8_t *body = nullptr;
  err = PPT_readBody(&w->records, h.length, &body);
  if (err != 0) return err;
  uint32_t sourceDelay = kNoDelay;
  bool copy = false;
  if (h.length >= kFbseBytes) {
    put32(body + kFbseRefs, get32(body + kFbseRefs) + addedUses(w, index + 1));
    sourceDelay = get32(body + kFbseDelay);
    // An entry without a picture (no size or no place) keeps its fields.
    copy = h.instance != 0 && get32(body + kFbseSize) != 0 && sourceDelay != kNoDelay;
    if (copy) put32(body + kFbseDelay, Ole_stream_tell(pictures));
  }
  err = Escher_writeRecord(w->outputStream, &h, body);
  Pal_Mem_free(body);
  if (err != 0 || !copy) return err;
  Escher_RecordHeader picture{};
  err = Escher_stream_seek(&w->pictures, sourceDelay, 0);
  if (err == 0) err = Escher_readRecordHeader(&w->pictures, &picture);
  if (err == 0) err = PPT_Save_copyRecord(w, &w->pictures, pictures, &picture);
  return err;
}

}  // namespace

long PPT_Save_addToBlipInfo(PPT_Writer *writer, uint32_t pictureIndex) {
  if (writer == nullptr) return kNullArgument;
  for (uint32_t i = 0; i < writer->blipUseCount; ++i)
    if (writer->blipUses[i].index == pictureIndex) {
      ++writer->blipUses[i].uses;
      return 0;
    }
  if (writer->blipUseCount == writer->blipUseCapacity) {
    uint32_t capacity = writer->blipUseCapacity != 0 ? writer->blipUseCapacity * 2 : 16;
    if (capacity < writer->blipUseCapacity) return kNoMemory;
    auto *grown = static_cast<PPT_BlipUse *>(Pal_Mem_realloc(writer->blipUses, size_t(capacity) * sizeof(PPT_BlipUse)));
    if (grown == nullptr) return kNoMemory;
    writer->blipUses = grown;
    writer->blipUseCapacity = capacity;
  }
  writer->blipUses[writer->blipUseCount++] = {pictureIndex, 1};
  return 0;
}

long drawingGroup_cb(void *user, Escher_Iterator *, const Escher_RecordHeader *header) {
  auto *w = static_cast<PPT_Writer *>(user);
  if (header->type != kDggContainer) return 0;
  w->hasPictureStore = 0;
  return PPT_Save_saveContainerRecord(w, header, dggContainer_cb, dggContainer_endCb);
}

long saveBstoreContainer(PPT_Writer *writer, const Escher_RecordHeader *header) {
  if (writer == nullptr || header == nullptr) return kNullArgument;
  const int32_t highest = Edr_Drawing_getHighestBlipIndex(writer->document, 0);
  Escher_RecordHeader h = *header;
  h.instance = uint16_t(uint32_t(highest + 1) & 0xFFF);
  long err = PPT_Save_pushContainer(writer, &h);
  uint32_t left = header->length;
  Ole_stream *pictures = nullptr;
  for (int32_t i = 0; err == 0 && i <= highest; ++i) {
    if (pictures == nullptr) {
      err = Ole_stream_createByName(writer->output, &pictures, 0, u"Pictures");
      if (err != 0) break;
    }
    if (left > 0 && writer->sourceStreams[2] != nullptr)
      err = copyEntry(writer, pictures, uint32_t(i), &left);
    else
      err = generatePicture(writer, pictures, i);
  }
  if (pictures != nullptr) {
    long closed = Ole_stream_close(&pictures);
    if (err == 0) err = closed;
  }
  if (err == 0) err = PPT_Save_popContainer(writer);
  return err;
}
