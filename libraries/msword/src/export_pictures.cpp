// Pictures, OLE objects and Office Art drawings of the DOC save: inline pictures copied from the source's
// Data stream with their goal size and scale following the model, new pictures written as a picture frame
// with a JPEG or PNG blip, the runs' picture and object modifiers, and the source's drawing data copied.
#include <cstring>

#include "drawing/picture.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "export_internal.h"
#include "package/ole.h"
#include "pal/bytes.h"
#include "pal/mem.h"
#include "vml/escher.h"

namespace {

namespace f = msword_export_fib;

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr uint16_t kHasPic = 0x0008;
constexpr uint32_t kCopyBlock = 4096;
constexpr uint16_t kWord6PicfBytes = 58;
constexpr uint16_t kOfficeArtPicture = 100;
constexpr uint32_t kNewShapeId = 1025;
constexpr uint32_t kJpegFormat = 5;

using pal::le::put16;
using pal::le::put32;
using pal::le::get16;
using pal::le::get32;

// The state of one walk over a rule's properties, where seen counts the matches met so far and
// value stays 0 if the walk ends without a find.
struct NthSearch {
  int32_t id;
  int32_t index;
  int32_t seen;
  bool found;
  int32_t value;
};

long nthVisitor(Edr_Style_Property *p, int, void *data, int *stop) {
  auto *s = static_cast<NthSearch *>(data);
  if (Edr_Style_getPropertyType(p) != s->id) return 0;
  // Only properties of the wanted type advance the count, so index 1 picks the second match
  // however many others lie between.
  if (s->seen++ == s->index) {
    s->found = true;
    s->value = Edr_Style_getPropertyNumber(p);
    *stop = 1;
  }
  return 0;
}

// The index-th (0 the first) number of that property in the rule.
bool nthNumber(Edr_StyleRule *rule, int32_t id, int32_t index, int32_t *value) {
  NthSearch s{id, index, 0, false, 0};
  Edr_StyleRule_foreachProperty(rule, nthVisitor, &s);
  *value = s.value;
  return s.found;
}

using Out = msword_export::ByteBuffer;

// The output offset the source picture was copied to in this save, or false.
bool copiedBefore(const MSWord_ExpMgr &mgr, uint32_t source, uint32_t *offset) {
  for (int32_t i = 0; i < mgr.pictureCount; i++)
    if (mgr.pictureSources[i] == source) {
      *offset = mgr.pictureOffsets[i];
      return true;
    }
  return false;
}

// Keeps the source and output offsets in parallel arrays that grow together to 8, 16, 32 and so
// on.
long remember(MSWord_ExpMgr *mgr, uint32_t source, uint32_t offset) {
  if (mgr->pictureCount == mgr->pictureCapacity) {
    const int32_t capacity = mgr->pictureCapacity == 0 ? 8 : mgr->pictureCapacity * 2;
    auto *sources = static_cast<uint32_t *>(Pal_Mem_realloc(mgr->pictureSources, sizeof(uint32_t) * static_cast<size_t>(capacity)));
    if (sources == nullptr) return kNoMemory;
    // Stored at once, since the realloc may have released the old block. The capacity rises only
    // when both arrays have grown, so it never exceeds either of them.
    mgr->pictureSources = sources;
    auto *offsets = static_cast<uint32_t *>(Pal_Mem_realloc(mgr->pictureOffsets, sizeof(uint32_t) * static_cast<size_t>(capacity)));
    if (offsets == nullptr) return kNoMemory;
    mgr->pictureOffsets = offsets;
    mgr->pictureCapacity = capacity;
  }
  mgr->pictureSources[mgr->pictureCount] = source;
  mgr->pictureOffsets[mgr->pictureCount++] = offset;
  return 0;
}

// A new picture: the PICF, a picture frame shape naming blip 1, its blip store entry and the blip.
long writeNewPicture(MSWord_ExportContext *ec, Edr_Object *group, Edr_Object *parent) {
  Edr *doc = ec->document;
  uint32_t format = 0;
  long err = Edr_Obj_getPictureFormat(doc, group, &format);
  if (err != 0) return err;
  const bool jpeg = format == kJpegFormat;
  size_t imageSize = 0;
  uint8_t *image = nullptr;
  // From here the image has to be freed, so later failures are carried in err down to the common
  // end instead of returning.
  err = jpeg ? Edr_Obj_pictureToJpeg(doc, group, &imageSize, &image) : Edr_Obj_pictureToPng(doc, group, &imageSize, &image);
  if (err != 0) return err;
  char16_t *name = nullptr;
  err = Edr_Obj_getGroupNameString(doc, parent, &name);
  size_t units = 0;
  while (name != nullptr && name[units] != 0) units++;
  // The name is stored in UTF-16 with its closing zero: two letters take 6 bytes.
  const uint32_t complexBytes = static_cast<uint32_t>(2 * (units + 1));
  // Four properties of six bytes each, then the name. Another property changes this sum and also
  // the count of 4 in the 0xF00B header.
  const uint32_t propertyBytes = 4 * 6 + complexBytes;
  // Keeps the sums below within 31 bits, with 1024 bytes set aside for the headers.
  if (err == 0 && imageSize > 0x7FFFFFFF - 1024 - propertyBytes) err = kBadArgument;
  MSWord_Picf picf{};
  // The 181 is the 68-byte PICF, 8 + 36 for the shape container, 8 + 44 for the store entry up to
  // its image record, and the 17 bytes before the image. It must follow any change to the records
  // below.
  picf.lcb = 181 + propertyBytes + static_cast<uint32_t>(imageSize);
  picf.cbHeader = MSWord_Picf::kBytes;
  picf.mm = kOfficeArtPicture;
  if (err == 0) {
    long sized = getPictureSize(doc, group, &picf);
    // A picture whose size cannot be told is still written, with whatever the header holds by
    // then.
    if (sized != 0 && sized != kBadArgument) err = sized;
  }
  Out out;
  if (err == 0) {
    // The 36 covers what the container holds besides the properties: 16 bytes of shape record, the
    // 8-byte property header and 12 bytes of anchor.
    out.header(15, 0, 0xF004, 36 + propertyBytes);
    out.header(2, 75, 0xF00A, 8);
    out.u32(kNewShapeId);
    out.u32(0x00000A00);
    out.header(3, 4, 0xF00B, propertyBytes);
    out.u16(0x4104);  // pib, a blip id
    out.u32(1);
    out.u16(0xC105);  // pibName, complex
    // A complex property has only its length here; the name itself follows after the last of the
    // four.
    out.u32(complexBytes);
    out.u16(0x0106);  // pibFlags
    out.u32(2);
    out.u16(0x01FF);  // the line's booleans: no line
    out.u32(0x00080000);
    for (size_t i = 0; i < units; i++) out.u16(name[i]);
    out.u16(0);
    out.header(0, 0, 0xF010, 4);
    out.u32(0x80000000);
    const uint32_t blipType = jpeg ? 5 : 6;
    const uint32_t size = static_cast<uint32_t>(imageSize);
    // The entry has 36 bytes of fixed fields and the 8-byte header of the image record, which make
    // the 44, then 17 bytes and the image.
    out.header(2, blipType, 0xF007, 44 + size + 17);
    out.u8(blipType);
    out.u8(blipType);
    for (int i = 0; i < 16; i++) out.u8(0);
    out.u16(255);
    // The whole image record with its header: 8 + 17 + size.
    out.u32(size + 25);
    out.u32(1);
    out.u32(0);
    out.u32(0);
    out.header(0, jpeg ? 0x46A : 0x6E0, jpeg ? 0xF01D : 0xF01E, size + 17);
    for (int i = 0; i < 16; i++) out.u8(0);
    out.u8(0xFF);
    out.put(image, size);
    // The appends above are not checked one by one; the buffer's flag is asked once, before
    // anything reaches the stream.
    if (out.failed) err = kNoMemory;
  }
  if (err == 0) err = writeWord8Picf(ec->outData, &picf);
  if (err == 0) err = Ole_stream_writeGeneric(ec->outData, out.bytes, out.length);
  Pal_Mem_free(name);
  Pal_Mem_free(image);
  return err;
}

// Reads exactly the bytes of a picture header, else the stream's error.
long readHeader(Ole_stream *stream, uint8_t *b, uint32_t size) {
  uint32_t got = 0;
  long err = Ole_stream_readBlock(stream, size, &got, b);
  // A read that ends exactly at the stream's end may report that end although all bytes arrived,
  // so it counts as success; a short read without an error becomes one.
  if (err == Ole_Err_EndOfStream && got == size) err = 0;
  if (err == 0 && got != size) err = Ole_Err_EndOfStream;
  return err;
}

// The fields both forms share, up to the scale.
void headUpToScale(const uint8_t *b, MSWord_Picf *picf) {
  *picf = MSWord_Picf{};
  picf->lcb = get32(b);
  picf->cbHeader = get16(b + 4);
  picf->mm = get16(b + 6);
  picf->xExt = get16(b + 8);
  picf->yExt = get16(b + 10);
  picf->hMF = get16(b + 12);
  memcpy(picf->rcWinMF, b + 14, sizeof picf->rcWinMF);
  picf->dxaGoal = get16(b + 28);
  picf->dyaGoal = get16(b + 30);
  picf->mx = get16(b + 32);
  picf->my = get16(b + 34);
}

}  // namespace

// The offsets here and in headUpToScale mirror those of writeWord8Picf, so a change to one side
// needs the same on the other.
long readWord8Picf(Ole_stream *stream, MSWord_Picf *picf) {
  uint8_t b[MSWord_Picf::kBytes];
  if (long err = readHeader(stream, b, sizeof b); err != 0) return err;
  headUpToScale(b, picf);
  memcpy(picf->rest, b + 36, sizeof picf->rest);
  picf->cProps = get16(b + 66);
  return 0;
}

// Takes the 58-byte header. The lcb and cbHeader still describe that old form, and the caller has
// to adjust them before writing.
long readWord6Picf(Ole_stream *stream, MSWord_Picf *picf) {
  uint8_t b[kWord6PicfBytes];
  if (long err = readHeader(stream, b, sizeof b); err != 0) return err;
  // The Word 97 form: what follows the scale is left out.
  headUpToScale(b, picf);
  return 0;
}

long writeWord8Picf(Ole_stream *stream, const MSWord_Picf *picf) {
  uint8_t b[MSWord_Picf::kBytes] = {};
  put32(b, picf->lcb);
  put16(b + 4, picf->cbHeader);
  put16(b + 6, picf->mm);
  put16(b + 8, picf->xExt);
  put16(b + 10, picf->yExt);
  put16(b + 12, picf->hMF);
  memcpy(b + 14, picf->rcWinMF, sizeof picf->rcWinMF);
  put16(b + 28, picf->dxaGoal);
  put16(b + 30, picf->dyaGoal);
  put16(b + 32, picf->mx);
  put16(b + 34, picf->my);
  memcpy(b + 36, picf->rest, sizeof picf->rest);
  put16(b + 66, picf->cProps);
  return Ole_stream_writeGeneric(stream, b, sizeof b);
}

// Sets goal and scale so that their product is the size the model shows; the header is left alone
// if the picture has no natural size.
long getPictureSize(Edr *doc, Edr_Object *group, MSWord_Picf *goal) {
  int32_t w0 = 0, h0 = 0, w = 0, h = 0;
  long err = Edr_Obj_getPictureOriginalSize(doc, group, &w0, &h0);
  if (err == 0) err = Edr_Obj_getPictureSize(doc, group, &w, &h);
  if (err != 0) return err;
  if (w0 <= 0 || h0 <= 0) return 0;
  // The size the header gives now, in twips; a twip either way is the import's rounding.
  auto near = [](int64_t a, int64_t b) { return a - b <= 1 && b - a <= 1; };
  // The scale is in thousandths: a goal of 1440 twips at 500 shows 720.
  const int64_t shownW = int64_t{goal->dxaGoal} * goal->mx / 1000, shownH = int64_t{goal->dyaGoal} * goal->my / 1000;
  const bool unchanged = near(shownW, MSWord_twips(w)) && near(shownH, MSWord_twips(h));
  // An unchanged size keeps the source's own goal and scale instead of an equivalent pair, unless
  // one of them is 0 and so useless.
  if (unchanged && goal->dxaGoal != 0 && goal->dyaGoal != 0 && goal->mx != 0 && goal->my != 0) return 0;
  auto fit = [](int32_t natural, int32_t shown, uint16_t *goalTwips, uint16_t *scale) {
    int64_t n = natural;
    // 65536 units make 1440 twips, rounded to the nearest: 98304 gives 2160.
    int64_t twips = (n * 1440 + 32768) / 65536;
    // Halves the natural size until the goal fits 15 bits; the scale then makes up for it. 2097152
    // units would be 46080 twips, so the goal becomes 23040, and the same shown size gives a scale
    // of 2000.
    while (twips > 32767 && n > 1) {
      n /= 2;
      twips = (n * 1440 + 32768) / 65536;
    }
    *goalTwips = static_cast<uint16_t>(twips);
    // Uses the possibly halved size, rounds to the nearest thousandth and is clamped to 16 bits.
    const int64_t s = (int64_t{shown} * 1000 + n / 2) / n;
    *scale = static_cast<uint16_t>(s > 0xFFFF ? 0xFFFF : s < 0 ? 0 : s);
  };
  fit(w0, w, &goal->dxaGoal, &goal->mx);
  fit(h0, h, &goal->dyaGoal, &goal->my);
  return 0;
}

// Appends the source picture to the output Data stream and returns where it starts. A nonzero
// record also enters it for copiedBefore and fits its size to the model; with 0 the header's size
// is kept.
long MSWord_Export_copyOriginalPicture(MSWord_ExportContext *ec, Edr_Object *group, uint32_t, uint32_t sourceOffset,
                                       uint32_t *newOffset, int record) {
  *newOffset = Ole_stream_tell(ec->outData);
  if (record != 0) {
    long err = remember(&ec->mgr, sourceOffset, *newOffset);
    if (err != 0) return err;
  }
  Ole_stream *src = ec->srcData;
  uint8_t head[6] = {};
  uint32_t got = 0;
  // A missing Data stream is treated like an offset past its end, which leads to the empty picture
  // below rather than to an error.
  long err = src != nullptr ? Ole_stream_readBlockFrom(src, sourceOffset, sizeof head, &got, head) : Ole_Err_EndOfStream;
  const uint32_t lcb = got >= 4 ? get32(head) : 0;
  if (lcb == 0 || got < sizeof head) {
    // No picture there: the reference reads as none, as the source's did.
    const uint8_t none[4] = {0, 0, 0, 0};
    // Four zero bytes are a length of 0, so the run still has a valid offset to point at.
    return Ole_stream_writeGeneric(ec->outData, none, sizeof none);
  }
  if (err != 0 && err != Ole_Err_EndOfStream) return err;
  const uint16_t cbHeader = get16(head + 4);
  MSWord_Picf picf{};
  // The six bytes were only a look ahead to learn the header's form, so the header is read again
  // from its start.
  if ((err = Ole_stream_seek(src, sourceOffset, 0)) != 0) return err;
  err = cbHeader == kWord6PicfBytes ? readWord6Picf(src, &picf) : readWord8Picf(src, &picf);
  if (err != 0) return err;
  const uint32_t dataBytes = lcb > cbHeader ? lcb - cbHeader : 0;
  if (cbHeader == kWord6PicfBytes) {
    // The header grows from 58 to 68 bytes while the data stays the same, so the total grows by
    // 10.
    picf.lcb = lcb + 10;
    picf.cbHeader = MSWord_Picf::kBytes;
  }
  if (record != 0) {
    err = getPictureSize(ec->document, group, &picf);
    if (err == kBadArgument) err = 0;
    if (err != 0) return err;
  }
  // The data the source really holds: a header that promises more is cut to it.
  const uint32_t size = Ole_stream_size(src);
  // The data starts after the source's header length, not the new one, and the 64-bit sum cannot
  // wrap for a large offset.
  const uint64_t start = uint64_t{sourceOffset} + cbHeader;
  const uint32_t available = start >= size ? 0 : static_cast<uint32_t>(size - start);
  const uint32_t copied = dataBytes < available ? dataBytes : available;
  // With a 68-byte header and 1000 bytes promised but only 400 present, lcb becomes 468.
  if (copied != dataBytes) picf.lcb = picf.cbHeader + copied;
  if ((err = writeWord8Picf(ec->outData, &picf)) != 0) return err;
  if (copied == 0) return 0;
  if ((err = Ole_stream_seek(src, static_cast<int64_t>(start), 0)) != 0) return err;
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(kCopyBlock));
  if (buffer == nullptr) return kNoMemory;
  // Copies in blocks of at most 4096 bytes: 10000 go as 4096, 4096 and 1808. The header is already
  // written, so a block that comes up short fails the call.
  for (uint32_t left = copied; err == 0 && left > 0;) {
    const uint32_t n = left < kCopyBlock ? left : kCopyBlock;
    uint32_t read = 0;
    err = Ole_stream_readBlock(src, n, &read, buffer);
    if (err == Ole_Err_EndOfStream && read == n) err = 0;
    if (err == 0 && read != n) err = Ole_Err_EndOfStream;
    if (err == 0) err = Ole_stream_writeGeneric(ec->outData, buffer, n);
    left -= n;
  }
  Pal_Mem_free(buffer);
  return err;
}

long MSWord_Export_Picture(MSWord_ExportContext *ec, Edr_Object *group, int32_t index, uint8_t **grpprl, uint32_t *length) {
  *grpprl = nullptr;
  *length = 0;
  Edr *doc = ec->document;
  // Only a group holds a picture.
  if (group == nullptr || !Edr_Obj_isGroup(doc, group)) return 0;
  uint32_t atom = 0;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getGroupStyleByIndex(doc, group, 0, &atom);
  // A group whose style cannot be read is handled like one without a rule, as a new picture.
  if (err != 0) atom = 0;
  err = atom != 0 ? Edr_StyleSheet_findRuleBySelector(doc, atom, &rule) : 0;
  if (err != 0) return err;
  Out out;
  uint32_t offset = 0;
  bool picture = false;
  if (rule == nullptr) {
    // A picture the source did not have, written anew from its image under its parent's name.
    Edr_Object *parent = nullptr;
    err = Edr_Obj_getParent(doc, group, &parent);
    if (err != 0 || parent == nullptr) return err;
    // Taken before the writing, since the run has to point at the PICF's first byte.
    offset = Ole_stream_tell(ec->outData);
    err = writeNewPicture(ec, group, parent);
    Edr_Obj_releaseHandle(doc, parent);
    if (err != 0) return err;
    picture = true;
  } else {
    int32_t source = 0;
    if (nthNumber(rule, Edr_Style_PropertyType_WenaxListImageId, index, &source)) {
      // Runs that name the same source picture share one copy, so its size follows the group that
      // was exported first.
      if (!copiedBefore(ec->mgr, static_cast<uint32_t>(source), &offset))
        err = MSWord_Export_copyOriginalPicture(ec, group, atom, static_cast<uint32_t>(source), &offset, 1);
      picture = true;
    }
  }
  if (err == 0 && picture) {
    out.u16(0x6A03);
    out.u32(offset);
    out.u16(0x0855);
    out.u8(1);
    // The second test makes sure the property is really in the rule, so hiding the picture needs
    // an explicit Display of None.
    if (rule != nullptr && Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display) == Edr_Style_PropertyValue_None &&
        Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Display) != nullptr) {
      out.u16(0x083C);
      out.u8(1);
    }
    ec->fib.flags |= kHasPic;
  } else if (err == 0) {
    // An object: its storage travels with the object pool.
    const Edr_Style_Property *tag = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxWordTagObj);
    out.u16(0x6A03);
    out.u32(tag != nullptr ? static_cast<uint32_t>(Edr_Style_getPropertyNumber(tag)) : 0);
    out.u16(0x080A);
    out.u8(1);
    out.u16(0x0855);
    out.u8(1);
  }
  // Only after the last look at tag, which belongs to the rule.
  Edr_StyleRule_destroy(rule);
  if (err != 0) return err;
  // One check covers all the appends above; afterwards the caller owns the released bytes.
  if (out.failed) return kNoMemory;
  *length = out.length;
  *grpprl = out.release();
  return 0;
}

// Builds the modifiers for an embedded object's run. Unlike MSWord_Export_Picture, it reports a
// group without a rule as an error.
long MSWord_Export_Embedded_Obj(MSWord_ExportContext *ec, Edr_Object *group, uint8_t **grpprl, uint32_t *length) {
  *grpprl = nullptr;
  *length = 0;
  Edr *doc = ec->document;
  uint32_t atom = 0;
  if (Edr_Obj_getGroupStyleByIndex(doc, group, 0, &atom) != 0 || atom == 0) return kExportErrNoRule;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleSheet_findRuleBySelector(doc, atom, &rule);
  if (err != 0) return err;
  if (rule == nullptr) return kExportErrNoRule;
  const Edr_Style_Property *tag = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxWordTagObj);
  // Read before the rule is destroyed; after that tag is only compared with null.
  const uint32_t value = tag != nullptr ? static_cast<uint32_t>(Edr_Style_getPropertyNumber(tag)) : 0;
  Edr_StyleRule_destroy(rule);
  // Without a tag, or with a tag of -1, the call succeeds and hands back no modifiers.
  if (tag == nullptr || value == 0xFFFFFFFF) return 0;
  Out out;
  out.u16(0x6A03);
  out.u32(value);
  out.u16(0x080A);
  out.u8(1);
  out.u16(0x0855);
  out.u8(1);
  out.u16(0x0856);
  out.u8(1);
  if (out.failed) return kNoMemory;
  *length = out.length;
  *grpprl = out.release();
  return 0;
}

long MSWord_exportEscherInfo(MSWord_ExportContext *ec) {
  const Export_PrivData *priv = ec->privData;
  // Without drawing data, or without a table stream separate from the WordDocument stream, nothing
  // is copied and the FIB pair stays as it is.
  if (priv == nullptr || priv->lcbDggInfo == 0 || ec->srcTable == nullptr || ec->srcTable == ec->srcWordDocument)
    return 0;
  // Both output streams are moved to their ends so that the drawing data is appended behind what
  // they already hold.
  long err = Ole_stream_seek(ec->outTable, 0, 2);
  if (err == 0) err = Ole_stream_seek(ec->outWordDocument, 0, 2);
  if (err != 0) return err;
  const uint32_t fc = Ole_stream_tell(ec->outTable);
  err = Escher_saveMSWordPicture(ec->srcWordDocument, ec->srcTable, ec->outWordDocument, ec->outTable, priv->fcDggInfo,
                                 priv->lcbDggInfo);
  if (err != 0) return err;
  // kDggInfo counts from one and the pairs from zero. They are set only after the copy succeeded,
  // the length being how far the table stream moved.
  ec->fib.pairs[f::kDggInfo - 1][0] = fc;
  ec->fib.pairs[f::kDggInfo - 1][1] = Ole_stream_tell(ec->outTable) - fc;
  return 0;
}
