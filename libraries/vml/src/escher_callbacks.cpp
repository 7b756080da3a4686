// The streamed Office Art reader: drawing groups with their blip stores, blips, and drawings read through
// the importer's callbacks straight into the drawing info, the picture store and model groups.
#include "vml/escher_callbacks.h"

#include <cstring>

#include "drawing/drawinginfo.h"
#include "drawing/shapedefinitions.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "escher_internal.h"
#include "fs/file.h"
#include "image/image.h"
#include "pal/mem.h"
#include "vml/escher_properties.h"
#include "vml/escher_record.h"
#include "vml/escher_shapetypes.h"
#include "vml/limits.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Record types, matched against the type field of a translated header. A type that a child
// function doesn't handle goes to skipChild, except directly inside a group container, where
// groupChild fails the read.
constexpr uint32_t kDggContainer = 0xF000;
constexpr uint32_t kBStoreContainer = 0xF001;
constexpr uint32_t kDgContainer = 0xF002;
constexpr uint32_t kSpgrContainer = 0xF003;
constexpr uint32_t kSpContainer = 0xF004;
constexpr uint32_t kDgg = 0xF006;
constexpr uint32_t kBse = 0xF007;
constexpr uint32_t kDg = 0xF008;
constexpr uint32_t kSpgr = 0xF009;
constexpr uint32_t kSp = 0xF00A;
constexpr uint32_t kOpt = 0xF00B;
constexpr uint32_t kClientTextbox = 0xF00D;
constexpr uint32_t kChildAnchor = 0xF00F;
constexpr uint32_t kClientAnchor = 0xF010;
constexpr uint32_t kClientData = 0xF011;
constexpr uint32_t kSecondaryOpt = 0xF121;
constexpr uint32_t kTertiaryOpt = 0xF122;

// An entry shorter than this is skipped before its fields are touched. The furthest field read is
// the four-byte offset at byte 28, which ends at byte 32 and so lies inside the minimum.
constexpr uint32_t kFbseMinimum = 36;
constexpr uint32_t kFbseSize = 20;
constexpr uint32_t kFbseOffset = 28;
constexpr uint32_t kNoOffset = 0xFFFFFFFF;
constexpr uint32_t kIdBytes = 16;
// Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_Subsample.
constexpr uint32_t kDecodeFlags = 517;

// Bits of the second 32-bit word of a kSp record, tested in readShapeRecord.
constexpr uint32_t kShapeGroup = 0x001;
constexpr uint32_t kShapeFlipH = 0x040;
constexpr uint32_t kShapeFlipV = 0x080;
constexpr uint32_t kShapeHaveAnchor = 0x200;
constexpr uint32_t kShapeBackground = 0x400;

struct MapPair {
  uint32_t escher;
  int32_t model;
};
// Must stay sorted by ascending escher id, because modelIdOf finds entries by binary search.
constexpr MapPair kPropertyMap[] = {
#include "../data/drawing_propmap.inc"
};
// Pins the size of the included table, so adding or removing a pair there means changing this
// count too.
static_assert(sizeof(kPropertyMap) / sizeof(kPropertyMap[0]) == 552);

// Narrows [lo, hi) to the first entry whose escher id is not below the one asked for, then checks
// for an exact match. Callers take a negative result as "no model property".
int32_t modelIdOf(uint32_t escherId) {
  size_t lo = 0, hi = sizeof(kPropertyMap) / sizeof(kPropertyMap[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kPropertyMap[mid].escher < escherId)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo equals the table size when the id is above every entry, so the bound is tested before the
  // element is read.
  if (lo < sizeof(kPropertyMap) / sizeof(kPropertyMap[0]) && kPropertyMap[lo].escher == escherId)
    return kPropertyMap[lo].model;
  return -1;
}

// Values are put together byte by byte, low byte first, so the pointer needs no alignment and the
// host's byte order doesn't matter. Bytes 34 12 give 0x1234.
uint32_t u16at(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32at(const uint8_t *p) { return u16at(p) | u16at(p + 2) << 16; }
int32_t i32at(const uint8_t *p) { return static_cast<int32_t>(u32at(p)); }

// A walk's shared context: the record source, the document and the drawing callbacks.
struct Context {
  Escher_ReadCallbacks *source;
  // A second stream with its own offset, used for blip data. Null when the caller gave no picture
  // read or release callback, and in the drawing walk.
  Escher_ReadCallbacks *pictures;
  Edr *document;
  WenaxContext *ctx;
  // The four callbacks may each be null. Without the anchor, data or text one, the record's body
  // is skipped; without the shape one, nothing is reported.
  Escher_AnchorFn anchor;
  Escher_ClientFn clientData;
  Escher_ClientFn text;
  Escher_ShapeFn shape;
  int32_t skipDepth;  // containers being skipped inside one another
};

// Handles one record whose header has been read. On success it must have consumed exactly
// header->length bytes of the source and moved the offset by as much, since walk reads the next
// header right after it. The end argument is where the enclosing container stops, and a non-zero
// result stops the walk.
typedef long (*ChildFn)(Context *c, void *state, const Escher_RecordHeader *header, uint64_t end);

// Moves the offset past the header, so from here on it points at the record's body. Code that
// needs the header's own position subtracts Escher_RecordHeaderBytes again.
long readHeader(Escher_ReadCallbacks *s, Escher_RecordHeader *header) {
  uint8_t *bytes = nullptr;
  long err = s->read(s->user, &bytes, Escher_RecordHeaderBytes);
  if (err != 0) return err;
  s->offset += Escher_RecordHeaderBytes;
  if (s->depth != nullptr) s->depth(s->user, 0);
  Escher_translateRecordHeader(bytes, header);
  s->release(s->user, bytes);
  return 0;
}

long skipBytes(Escher_ReadCallbacks *s, uint32_t n) {
  if (n == 0) return 0;
  // A null buffer argument asks the read callback to pass over the bytes without delivering them.
  long err = s->read(s->user, nullptr, n);
  if (err == 0) s->offset += n;
  return err;
}

// On success the caller owes the buffer a release, which the callers here leave to a Delivered
// object. The offset moves only when the read succeeds, keeping it in step with the stream.
long readBytes(Escher_ReadCallbacks *s, uint32_t n, uint8_t **buffer) {
  *buffer = nullptr;
  long err = s->read(s->user, buffer, n);
  if (err == 0) s->offset += n;
  return err;
}

// Frees a delivered buffer when it goes out of scope.
struct Delivered {
  Escher_ReadCallbacks *s;
  uint8_t *bytes = nullptr;
  ~Delivered() {
    if (bytes != nullptr) s->release(s->user, bytes);
  }
};

// Reads header after header until the offset reaches the container's end, handing each non-empty
// record to the child function. With the offset at 100 and a length of 40 the end is 140, and a
// child that leaves the offset at 140 finishes the loop without error.
long walk(Context *c, uint32_t length, ChildFn child, void *state) {
  Escher_ReadCallbacks *s = c->source;
  uint64_t end = s->offset + length;
  if (s->depth != nullptr) s->depth(s->user, +1);
  long err = 0;
  while (err == 0 && s->offset < end) {
    // Trailing bytes too few to hold a header count as a malformed container, not as padding.
    if (end - s->offset < Escher_RecordHeaderBytes) {
      err = escher_err::kPastContainer;
      break;
    }
    Escher_RecordHeader header{};
    err = readHeader(s, &header);
    if (err != 0) break;
    // The offset already stands after the header here, so the body is compared with what is really
    // left. This check lets the child functions read header->length bytes without leaving the
    // container.
    if (header.length > end - s->offset) {
      s->offset = end;
      err = escher_err::kPastContainer;
      break;
    }
    // Empty records never reach a child function, so an empty shape container creates no group and
    // an empty property table no rule.
    if (header.length == 0) continue;
    err = child(c, state, &header, end);
  }
  // Errors leave the loop rather than the function, so the +1 given to the depth callback is
  // balanced on failure too.
  if (s->depth != nullptr) s->depth(s->user, -1);
  return err;
}

// The fallback of the other child functions. It ignores its state, which is why they pass null. A
// container skipped by walking still has its headers read and its record lengths checked, so a
// malformed one fails the whole read.
long skipChild(Context *c, void *, const Escher_RecordHeader *header, uint64_t) {
  // Containers are walked to be skipped, down to a bounded depth; deeper ones are passed over whole.
  if (header->version != Escher_ContainerVersion || c->skipDepth >= Escher_MaxIteratorNesting)
    return skipBytes(c->source, header->length);
  // The counter lives in the shared context because nested calls reach each other through walk,
  // which has no depth parameter. It is lowered again on failure as well.
  ++c->skipDepth;
  long err = walk(c, header->length, skipChild, nullptr);
  --c->skipDepth;
  return err;
}

// Checks that a body of n bytes lies before the end of the container being walked.
long fits(const Context *c, uint64_t n, uint64_t end) {
  return c->source->offset + n <= end ? 0 : escher_err::kPastContainer;
}

// ---------------------------------------------------------------------------------------------------------
// Blips.

long storeBitmap(Escher_BlipTarget *target, uint32_t blipType, const uint8_t *data, uint32_t length) {
  // The length goes in by value as the input size and by address to receive the size of the file
  // that was built, so the open call below works with the new size.
  uint8_t *copy = escher::bitmapFile(blipType, data, length, &length);
  if (copy == nullptr) return escher_err::kNoMemory;
  File *file = nullptr;
  long err = File_openMemFss(copy, length, 1, File_Flag_Read, &file, nullptr, target->ctx);
  Image *image = nullptr;
  if (err == 0)
    err = Image_createFromFile(target->ctx, file, nullptr, nullptr, 0, 0, kDecodeFlags, &image);
  if (err == 0) err = Edr_Drawing_addBlipImage(target->document, uint32_t(target->collection), target->blipNumber, image);
  // The local image is destroyed whether or not the document accepted it.
  if (image != nullptr) Image_destroy(image);
  return err;
}

// Reads one blip from its own header on. recordLength covers that header, the identifiers and the
// data. With 8-byte headers, a bitmap record of 1000 bytes with one identifier skips 17 bytes and
// leaves 975 of data; with two identifiers it skips 33 and leaves 959.
long readBlip(Escher_ReadCallbacks *s, uint32_t blipType, uint32_t recordLength, Escher_BlipTarget *target) {
  uint32_t expected = escher::blipInstance(blipType);
  bool bitmap = escher::isBitmapBlip(blipType);
  Escher_RecordHeader header{};
  long err = readHeader(s, &header);
  if (err != 0) return err;
  uint32_t skipped = bitmap ? kIdBytes + 1 : kIdBytes;
  // An instance that differs from the expected one in its lowest bit alone marks a second 16-byte
  // identifier. Any other difference means that the data doesn't match the blip type the caller
  // named.
  if (header.instance == (expected ^ 1u))
    skipped += kIdBytes;
  else if (header.instance != expected)
    return escher_err::kBlipInstance;
  // Keeps the unsigned subtraction below from wrapping round to a huge length.
  if (recordLength < skipped + Escher_RecordHeaderBytes) return escher_err::kBadStream;
  err = skipBytes(s, skipped);
  if (err != 0) return err;
  uint32_t length = recordLength - skipped - Escher_RecordHeaderBytes;
  Delivered data{s};
  err = readBytes(s, length, &data.bytes);
  if (err != 0) return err;
  // For a metafile just the identifiers have been removed, so whatever precedes its picture data
  // is passed on with it. A bitmap has also lost the one byte after its identifiers.
  if (!bitmap) return Edr_Drawing_addBlipMetaFile(target->document, uint32_t(target->collection), target->blipNumber,
                                                  data.bytes, length);
  return storeBitmap(target, blipType, data.bytes, length);
}

long bstoreChild(Context *c, void *state, const Escher_RecordHeader *header, uint64_t end) {
  auto *target = static_cast<Escher_BlipTarget *>(state);
  if (header->type != kBse || header->length < kFbseMinimum) return skipChild(c, nullptr, header, end);
  // Counted before the early returns below, so an entry without a picture still takes up its
  // number and later blips keep their places in the store. The count starts at -1, which makes the
  // first entry 0.
  ++target->blipNumber;
  uint32_t blipType = 0, size = 0, offset = 0;
  {
    Delivered body{c->source};
    long err = readBytes(c->source, header->length, &body.bytes);
    if (err != 0) return err;
    uint32_t win32 = body.bytes[0], macOS = body.bytes[1];
    // The entry names two types, and the record's instance settles which one the stored data has.
    // With bytes 5 and 6, instance 5 picks 5 and instance 6 picks 6; an instance matching neither
    // falls to the second byte.
    blipType = win32 == macOS || header->instance == win32 ? win32 : macOS;
    size = u32at(body.bytes + kFbseSize);
    offset = u32at(body.bytes + kFbseOffset);
  }
  // An entry with no size or no offset holds no picture and is not an error. As this comes before
  // the stream check, a store of such entries can be read without picture callbacks.
  if (size == 0 || offset == kNoOffset) return 0;
  Escher_ReadCallbacks *pictures = c->pictures;
  if (pictures == nullptr || pictures->seek == nullptr) return escher_err::kBadStream;
  long err = pictures->seek(pictures->user, offset);
  if (err != 0) return err;
  // The seek moved the stream behind the offset's back, so the bookkeeping is set to match before
  // readBlip adds to it.
  pictures->offset = offset;
  return readBlip(pictures, blipType, size, target);
}

long dggChild(Context *c, void *, const Escher_RecordHeader *header, uint64_t end) {
  if (header->type == kDgg) {
    // The record is handed over whole and released when this scope ends, after the drawing info
    // has been created from it.
    Delivered body{c->source};
    long err = readBytes(c->source, header->length, &body.bytes);
    if (err == 0) err = Edr_DrawingInfo_create(c->document, body.bytes, header->length);
    return err;
  }
  if (header->type == kBStoreContainer) {
    // Collection 0, with the number one below the first blip because bstoreChild increments before
    // use.
    Escher_BlipTarget target{c->ctx, c->document, 0, -1};
    return walk(c, header->length, bstoreChild, &target);
  }
  return skipChild(c, nullptr, header, end);
}

// ---------------------------------------------------------------------------------------------------------
// Property tables.

// Generic records: {u16 id, u16 flags, u32 value} or {u16 id, u16 flags, u32 length, bytes}.
struct Bytes {
  // Owned by this struct and freed by its destructor; null until the first non-empty append.
  uint8_t *data = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  ~Bytes() { Pal_Mem_free(data); }
  bool append(const void *bytes, size_t n) {
    if (length + n > capacity) {
      // Doubling keeps repeated small appends cheap, and adding n makes any single append fit. Two
      // bytes into an empty buffer give room for 18; 17 more then need 19, so the room becomes 36
      // + 17 + 16 = 69.
      size_t room = capacity * 2 + n + 16;
      auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(data, room));
      // A failed reallocation leaves the old block in place, and data still points at it for the
      // destructor to free.
      if (grown == nullptr) return false;
      data = grown;
      capacity = room;
    }
    // An empty value may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(data + length, bytes, n);
    length += n;
    return true;
  }
  bool appendU16(uint32_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return append(b, 2);
  }
  bool appendU32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return append(b, 4);
  }
};

// Counts 16-bit units up to the terminator, so a surrogate pair counts as two. The pointer must
// not be null.
size_t unicodeLength(const char16_t *s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The bytes of an entry's complex value as the file would carry them; none for an empty one.
bool complexBytes(const Escher_PropertyEntry &e, Bytes *out) {
  switch (e.kind) {
    case Escher_PropKind_Unicode:
      // The terminator is written too: a text of three units takes 8 bytes. A false result here
      // and below means that memory ran out, while a null value counts as success with no bytes.
      return e.unicode == nullptr || out->append(e.unicode, (unicodeLength(e.unicode) + 1) * sizeof(char16_t));
    case Escher_PropKind_String:
      return e.string == nullptr || out->append(e.string, std::strlen(e.string) + 1);
    case Escher_PropKind_Array:
      if (e.array == nullptr) return true;
      // Rebuilds the array's header of three 16-bit words before its elements. The third word is
      // the stored size as kept, while the number of bytes copied comes from elementSize. Three
      // elements of 4 bytes give 6 + 12 = 18 bytes.
      return out->appendU16(uint32_t(e.array->count)) && out->appendU16(uint32_t(e.array->allocated)) &&
             out->appendU16(uint32_t(e.array->storedSize)) &&
             out->append(Escher_PropertyArray_elements(e.array),
                         size_t(e.array->count) * size_t(e.array->elementSize));
    case Escher_PropKind_Data:
      return e.data == nullptr || out->append(Escher_PropertyData_bytes(e.data), e.data->length);
    default:
      return true;
  }
}

bool appendGeneric(const Escher_PropertyEntry &e, Bytes *out) {
  if (!out->appendU16(e.id) || !out->appendU16(e.flags)) return false;
  // The short form serves plain values and also entries flagged complex whose kind is a number. It
  // takes 8 bytes, while a complex value of 5 bytes takes 2 + 2 + 4 + 5 = 13.
  if ((e.flags & Escher_PropFlag_Complex) == 0 || e.kind == Escher_PropKind_Number) return out->appendU32(e.number);
  // The value is built in a buffer of its own because its length has to be written ahead of it.
  Bytes value;
  if (!complexBytes(e, &value)) return false;
  return out->appendU32(uint32_t(value.length)) && out->append(value.data, value.length);
}

// Uses up the property whether or not the rule accepted it. A caller that wants the same variable
// again must initialise it first, as readBox does.
long addProperty(Edr_StyleRule *rule, Edr_Style_Property *p) {
  long err = Edr_StyleRule_addProperty(rule, p);
  Edr_Style_destroyProperty(p);
  return err;
}

// Stores the bytes as an array of one-byte elements. Both callers pass at least one generic
// record, so the length is never zero here.
long addByteArray(Edr_StyleRule *rule, int32_t id, const Bytes &bytes) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  void *elements = Edr_Style_setPropertyArray(&p, id, int64_t(bytes.length), 1);
  if (elements == nullptr) return escher_err::kNoMemory;
  std::memcpy(elements, bytes.data, bytes.length);
  return addProperty(rule, &p);
}

// Works on a terminated copy, so the caller keeps its own text. A null text is fine with length 0
// and gives an empty string.
long addUnicode(Edr_StyleRule *rule, int32_t id, const char16_t *text, size_t length) {
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (copy == nullptr) return escher_err::kNoMemory;
  if (length != 0) std::memcpy(copy, text, length * sizeof(char16_t));
  copy[length] = 0;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The copy is handed to the property here and not freed by this function.
  Edr_Style_setPropertyString(&p, id, copy, int64_t(length));
  return addProperty(rule, &p);
}

// Turns one entry into a model property whose form follows the entry's kind. Plain values become
// signed numbers, so 0xFFFFFFFF is stored as -1.
long addMapped(Edr_StyleRule *rule, int32_t id, const Escher_PropertyEntry &e) {
  bool complex = (e.flags & Escher_PropFlag_Complex) != 0;
  if (!complex || e.kind == Escher_PropKind_Number) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, id, int32_t(e.number));
    return addProperty(rule, &p);
  }
  switch (e.kind) {
    case Escher_PropKind_Array: {
      // An empty array adds nothing and still succeeds, so a table holding nothing else ends up
      // with no rule at all.
      if (e.array == nullptr || e.array->count <= 0 || e.array->elementSize <= 0) return 0;
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      void *elements = Edr_Style_setPropertyArray(&p, id, e.array->count, e.array->elementSize);
      if (elements == nullptr) return escher_err::kNoMemory;
      std::memcpy(elements, Escher_PropertyArray_elements(e.array),
                  size_t(e.array->count) * size_t(e.array->elementSize));
      return addProperty(rule, &p);
    }
    case Escher_PropKind_String: {
      size_t n = e.string == nullptr ? 0 : std::strlen(e.string);
      auto *wide = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
      if (wide == nullptr) return escher_err::kNoMemory;
      // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
      // 0x00E9, not 0xFFE9.
      for (size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(e.string[i]);
      long err = addUnicode(rule, id, wide, n);
      Pal_Mem_free(wide);
      return err;
    }
    case Escher_PropKind_Unicode:
      return addUnicode(rule, id, e.unicode, e.unicode == nullptr ? 0 : unicodeLength(e.unicode));
    default: {
      // Other complex kinds are kept as a generic record under the mapped id, so the original id,
      // flags and length travel with the bytes.
      Bytes record;
      if (!appendGeneric(e, &record)) return escher_err::kNoMemory;
      return addByteArray(rule, id, record);
    }
  }
}

// Converts a property table into a new rule, NULL when it gives nothing.
long convertTable(const uint8_t *body, uint32_t length, uint32_t count, Edr_StyleRule **out) {
  *out = nullptr;
  Escher_Properties *set = Escher_Properties_create(body, length, count);
  if (set == nullptr) return escher_err::kNoMemory;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  // Entries without a model id are collected here one after another and stored after the loop as a
  // single property, so they are carried along rather than dropped.
  Bytes unknown;
  for (uint32_t i = 0; err == 0 && i < set->count; ++i) {
    const Escher_PropertyEntry &e = set->entries[i];
    int32_t id = modelIdOf(e.id);
    if (id >= 0)
      err = addMapped(rule, id, e);
    else if (!appendGeneric(e, &unknown))
      err = escher_err::kNoMemory;
  }
  if (err == 0 && unknown.length != 0) err = addByteArray(rule, P::Edr_Style_PropertyType_Drawing_Unknown, unknown);
  Escher_Properties_destroy(set);
  if (err == 0 && !Edr_StyleRule_isEmpty(rule)) {
    *out = rule;
    return 0;
  }
  // Reached after an error and also for an empty rule, where err is still 0 and the caller gets
  // success with a null rule.
  Edr_StyleRule_destroy(rule);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Drawings.

struct GroupState {
  Edr_Object *current;    // the parent of the group's shapes; claimed when it is the group's own shape
  Edr_Object *enclosing;  // the parent the group container stands in
  int32_t position;       // the group container's header offset
  // 0 for a group container directly in the drawing, one more for each level inside it.
  int32_t depth;
};

struct ShapeState {
  // Collects boxes, flips and anchor values during the walk. readShape attaches it to the group
  // afterwards if it isn't empty.
  Edr_StyleRule *attributes;
  Edr_Object *group;
  // Filled in by the client callbacks, which share it and the slot below for the same shape.
  // readShape frees it.
  uint8_t *owned;
  int32_t slot;
  // -1 for an ordinary shape. For a group's own shape, the header offset of the group container.
  int32_t kind;
  // Offset of the shape container's header.
  int32_t position;
  GroupState *container;  // the enclosing group container, NULL for the background shape
};

long addKeyword(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return addProperty(rule, &p);
}

// Reads left, top, right and bottom and stores them as a position and a size. The box 100, 200,
// 400, 350 gives position (100, 200) and size (300, 150). A record too short for a box is skipped
// without error.
long readBox(Context *c, ShapeState *shape, const Escher_RecordHeader *header, uint64_t end, int32_t posId,
             int32_t sizeId) {
  constexpr uint32_t kBox = 16;
  if (header->length < kBox) return skipBytes(c->source, header->length);
  long err = fits(c, kBox, end);
  if (err != 0) return err;
  int32_t box[4];
  {
    Delivered body{c->source};
    err = readBytes(c->source, kBox, &body.bytes);
    if (err != 0) return err;
    for (int i = 0; i < 4; ++i) box[i] = i32at(body.bytes + 4 * i);
  }
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, posId, V::Edr_Style_PropertyValue_Kind_PositionedOrigins, box[0], box[1]);
  err = addProperty(shape->attributes, &p);
  if (err == 0) {
    Edr_Style_initialiseProperty(&p);
    // Subtracting as unsigned makes extreme coordinates wrap, where signed subtraction would be
    // undefined on overflow.
    Edr_Style_setPropertyPosition(&p, sizeId, V::Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                  int32_t(uint32_t(box[2]) - uint32_t(box[0])),
                                  int32_t(uint32_t(box[3]) - uint32_t(box[1])));
    err = addProperty(shape->attributes, &p);
  }
  // Bytes after the box are passed over so that the next header is read from the right place.
  if (err == 0) err = skipBytes(c->source, header->length - kBox);
  return err;
}

long readShapeRecord(Context *c, ShapeState *shape, const Escher_RecordHeader *header, uint64_t end) {
  constexpr uint32_t kRecord = 8;
  if (header->length < kRecord) return skipBytes(c->source, header->length);
  long err = fits(c, kRecord, end);
  if (err != 0) return err;
  uint32_t spid = 0, flags = 0;
  {
    Delivered body{c->source};
    err = readBytes(c->source, kRecord, &body.bytes);
    if (err != 0) return err;
    spid = u32at(body.bytes);
    flags = u32at(body.bytes + 4);
  }
  Edr *document = c->document;
  Edr_Object *group = shape->group;
  err = Edr_Drawing_setShapeId(document, group, spid);
  if (err == 0) err = Edr_Obj_setGroupManager(document, group, Edr_ManagerType_Drawing, nullptr);
  if (err != 0) return err;
  // An ordinary shape takes its type name from the record's instance, and the group stores that
  // name as a dictionary atom.
  if ((flags & kShapeGroup) == 0) {
    uint32_t atom = 0;
    err = Edr_Dict_addCharString(document, Escher_shape_name(int32_t(header->instance)), &atom);
    if (err == 0) err = Edr_Obj_setGroupType(document, group, atom);
    if (err != 0) return err;
    Edr_Drawing_shapeTypeAdded(document);
    err = Edr_Obj_setGroupStyleChar(document, group, "Shape");
  } else if (shape->container != nullptr) {
    // This is the group's own shape, so its model group becomes the parent of the records that
    // follow in the container. Shapes read before it have already gone to the enclosing parent.
    GroupState *container = shape->container;
    Edr_Object *claimed = nullptr;
    // A separate handle is claimed because readShape releases shape->group when it finishes, while
    // the container goes on using this one until walkGroup ends.
    err = Edr_Obj_claimHandle(document, group, &claimed);
    if (err != 0) return err;
    // Gives back a handle claimed by an earlier group shape in the same container. The enclosing
    // parent is borrowed and must not be released here.
    if (container->current != container->enclosing) Edr_Obj_releaseHandle(document, container->current);
    container->current = claimed;
    shape->kind = container->position;
  }
  if (err == 0 && (flags & (kShapeFlipH | kShapeFlipV)) != 0) {
    // At least one flip bit is set here. 0x040 alone gives Left, 0x080 alone gives Top and 0x0C0
    // gives Both.
    uint16_t flip = (flags & kShapeFlipV) == 0   ? V::Edr_Style_PropertyValue_Left
                    : (flags & kShapeFlipH) == 0 ? V::Edr_Style_PropertyValue_Top
                                                 : V::Edr_Style_PropertyValue_Both;
    err = addKeyword(shape->attributes, P::Edr_Style_PropertyType_Drawing_flip, flip);
  }
  if (err == 0 && (flags & kShapeBackground) != 0) err = Edr_Obj_setGroupStyleChar(document, group, "Background");
  if (err == 0 && (flags & kShapeHaveAnchor) != 0)
    err = addKeyword(shape->attributes, P::Edr_Style_PropertyType_Drawing_fHaveAnchor, V::Edr_Style_PropertyValue_True);
  if (err == 0) err = skipBytes(c->source, header->length - kRecord);
  return err;
}

long readTable(Context *c, ShapeState *shape, const Escher_RecordHeader *header) {
  Edr_StyleRule *rule = nullptr;
  {
    Delivered body{c->source};
    long err = readBytes(c->source, header->length, &body.bytes);
    // The header's instance is the number of entries in the table.
    if (err == 0) err = convertTable(body.bytes, header->length, header->instance, &rule);
    if (err != 0) return err;
  }
  Edr *document = c->document;
  // The primary table becomes the group's inline rule itself. The other two are nested inside that
  // rule as rule-valued properties, so below it is fetched, or created if there is none, extended
  // and set again.
  if (header->type == kOpt) return Edr_Obj_setGroupInlineStyleRule(document, shape->group, rule);
  Edr_StyleRule *inlineRule = nullptr;
  long err = Edr_Obj_getGroupInlineStyleRule(document, shape->group, &inlineRule);
  if (err == 0 && inlineRule == nullptr) err = Edr_StyleRule_create(&inlineRule);
  if (err == 0) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyRule(&p,
                              header->type == kSecondaryOpt ? P::Edr_Style_PropertyType_Drawing_SecondaryOptions
                                                            : P::Edr_Style_PropertyType_Drawing_TertiaryOptions,
                              rule);
    rule = nullptr;  // the property holds it now
    err = addProperty(inlineRule, &p);
  }
  if (err == 0) {
    err = Edr_Obj_setGroupInlineStyleRule(document, shape->group, inlineRule);
    // Cleared whatever the result, because the rule now belongs to the group. The destroy calls at
    // the end thus act on what an earlier failure left behind.
    inlineRule = nullptr;
  }
  Edr_StyleRule_destroy(inlineRule);
  Edr_StyleRule_destroy(rule);
  return err;
}

// The client function reads from the caller's stream directly, not through the source, so it must
// consume exactly length bytes. The offset is brought up to date here on its behalf.
long clientBody(Context *c, ShapeState *shape, Escher_ClientFn fn, uint32_t length) {
  if (fn == nullptr) return skipBytes(c->source, length);
  long err = fn(c->source->user, length, shape->group, &shape->owned, &shape->slot);
  if (err == 0) c->source->offset += length;
  return err;
}

long shapeChild(Context *c, void *state, const Escher_RecordHeader *header, uint64_t end) {
  auto *shape = static_cast<ShapeState *>(state);
  switch (header->type) {
    case kSpgr:
      return readBox(c, shape, header, end, P::Edr_Style_PropertyType_Drawing_GroupPos,
                     P::Edr_Style_PropertyType_Drawing_GroupExtent);
    case kChildAnchor:
      return readBox(c, shape, header, end, P::Edr_Style_PropertyType_Drawing_ChildAnchorPos,
                     P::Edr_Style_PropertyType_Drawing_ChildAnchorSize);
    case kSp:
      return readShapeRecord(c, shape, header, end);
    case kOpt:
    case kSecondaryOpt:
    case kTertiaryOpt:
      // A record with a table's type but a container's version has child records instead of
      // entries, so it is skipped as a container.
      if (header->version == Escher_ContainerVersion) break;
      return readTable(c, shape, header);
    case kClientTextbox:
      return clientBody(c, shape, c->text, header->length);
    case kClientData:
      return clientBody(c, shape, c->clientData, header->length);
    case kClientAnchor:
      if (c->anchor == nullptr) return skipBytes(c->source, header->length);
      if (long err = c->anchor(c->source->user, header->length, shape->attributes); err != 0) return err;
      c->source->offset += header->length;
      return 0;
    default:
      break;
  }
  return skipChild(c, nullptr, header, end);
}

long readShape(Context *c, Edr_Object *parent, const Escher_RecordHeader *header, GroupState *container,
               Escher_ShapeFn callback) {
  Edr *document = c->document;
  // On entry the offset is just past the header, so the header's size is taken off to get the
  // position reported to the callback.
  ShapeState shape{nullptr, nullptr, nullptr, 0, -1, int32_t(c->source->offset - Escher_RecordHeaderBytes), container};
  // The group is added as the last child before its records are read, which makes the model's
  // order follow the stream and gives the child functions a group to work on.
  long err = Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, &shape.group);
  if (err == 0) err = Edr_StyleRule_create(&shape.attributes);
  if (err == 0) err = walk(c, header->length, shapeChild, &shape);
  if (err == 0 && !Edr_StyleRule_isEmpty(shape.attributes)) {
    err = Edr_Obj_setGroupAttrStyleRule(document, shape.group, shape.attributes);
    // Ownership has passed to the group, so the destroy call below must not see the rule again.
    shape.attributes = nullptr;
  }
  // Called once the shape is complete with its rules attached. The owned buffer is freed after
  // this, so it is still valid during the call.
  if (err == 0 && callback != nullptr) err = callback(c->source->user, document, shape.group, shape.kind, shape.position);
  Edr_StyleRule_destroy(shape.attributes);
  if (shape.group != nullptr) Edr_Obj_releaseHandle(document, shape.group);
  Pal_Mem_free(shape.owned);
  return err;
}

long walkGroup(Context *c, Edr_Object *parent, const Escher_RecordHeader *header, int32_t depth);

long groupChild(Context *c, void *state, const Escher_RecordHeader *header, uint64_t end) {
  auto *group = static_cast<GroupState *>(state);
  if (header->type == kSpgrContainer) {
    // Limits the recursion between walkGroup and groupChild. A group nested too deeply is skipped
    // along with its shapes, and the rest of the drawing is still read.
    if (group->depth >= Escher_MaxGroupDepth) return skipChild(c, nullptr, header, end);
    return walkGroup(c, group->current, header, group->depth + 1);
  }
  if (header->type == kSpContainer) return readShape(c, group->current, header, group, c->shape);
  // Unlike the other containers, a group accepts no foreign records, so anything else with a body
  // ends the read with an error.
  return escher_err::kPastContainer;
}

long walkGroup(Context *c, Edr_Object *parent, const Escher_RecordHeader *header, int32_t depth) {
  // Until the group's own shape is read, current is the borrowed parent. With parent P, the first
  // shape creates G inside P and current becomes G, so later shapes and nested groups go into G.
  GroupState group{parent, parent, int32_t(c->source->offset - Escher_RecordHeaderBytes), depth};
  long err = walk(c, header->length, groupChild, &group);
  // If current has changed, it is a handle claimed by readShapeRecord, and this is where it is
  // given back, on failure too.
  if (group.current != parent) Edr_Obj_releaseHandle(c->document, group.current);
  return err;
}

struct DrawingState {
  Edr_Object *parent;
};

long drawingChild(Context *c, void *state, const Escher_RecordHeader *header, uint64_t end) {
  Edr_Object *parent = static_cast<DrawingState *>(state)->parent;
  switch (header->type) {
    case kDg: {
      uint32_t csp = 0, spidCur = 0;
      {
        Delivered body{c->source};
        long err = readBytes(c->source, header->length, &body.bytes);
        if (err != 0) return err;
        // A shorter record still registers the drawing, with both values left at 0.
        if (header->length >= 8) {
          csp = u32at(body.bytes);
          spidCur = u32at(body.bytes + 4);
        }
      }
      return Edr_Drawing_registerDrawing(c->document, parent, header->instance, csp, spidCur);
    }
    case kSpgrContainer:
      return walkGroup(c, parent, header, 0);
    case kSpContainer:
      // A shape directly in the drawing has no group container, and the shape callback is not
      // called for it.
      return readShape(c, parent, header, nullptr, nullptr);
    default:
      return skipChild(c, nullptr, header, end);
  }
}

// Reads the first header, which must be of the given type, and walks the container.
long readTop(Context *c, uint32_t type, ChildFn child, void *state) {
  Escher_ReadCallbacks *s = c->source;
  // Puts the top header one level down for the depth callback; walk adds a further level for its
  // children.
  if (s->depth != nullptr) s->depth(s->user, +1);
  Escher_RecordHeader header{};
  long err = readHeader(s, &header);
  if (err == 0 && header.type != type) err = escher_err::kBadStream;
  // Reads this one container and leaves anything after it in the stream untouched.
  if (err == 0) err = walk(c, header.length, child, state);
  if (s->depth != nullptr) s->depth(s->user, -1);
  return err;
}

}  // namespace

long Escher_readDrawingGroup(Escher_ReadFn read, Escher_ReleaseFn release, Escher_DepthFn depth,
                             Escher_ReadFn pictureRead, Escher_ReleaseFn pictureRelease, Escher_SeekFn pictureSeek,
                             void *user, Edr *document) {
  if (read == nullptr || release == nullptr || document == nullptr) return escher_err::kBadStream;
  Escher_ReadCallbacks source{read, release, depth, nullptr, user, 0};
  Escher_ReadCallbacks pictures{pictureRead, pictureRelease, depth, pictureSeek, user, 0};
  // The picture stream is used only when both its read and release callbacks are given. Without it
  // the walk still works until a store entry that has a picture, which bstoreChild then fails.
  Context c{&source, pictureRead != nullptr && pictureRelease != nullptr ? &pictures : nullptr, document,
            Edr_getWenaxContext(document), nullptr, nullptr, nullptr, nullptr, 0};
  return readTop(&c, kDggContainer, dggChild, nullptr);
}

long Escher_readDrawingToEdr(Escher_ReadFn read, Escher_ReleaseFn release, Escher_DepthFn depth, Escher_AnchorFn anchor,
                             Escher_ClientFn clientData, Escher_ClientFn text, Escher_ShapeFn shape, void *user,
                             Edr *document, Edr_Object *parent) {
  if (read == nullptr || release == nullptr || document == nullptr) return escher_err::kBadStream;
  // The offset starts at 0, so the positions given to the shape callback count from where the
  // stream stood at this call.
  Escher_ReadCallbacks source{read, release, depth, nullptr, user, 0};
  Context c{&source, nullptr, document, Edr_getWenaxContext(document), anchor, clientData, text, shape, 0};
  DrawingState state{parent};
  return readTop(&c, kDgContainer, drawingChild, &state);
}

long Escher_readOfficeArtBlip(uint32_t blipType, uint32_t recordLength, Escher_BlipTarget *target, Escher_ReadFn read,
                              Escher_ReleaseFn release, Escher_DepthFn depth, void *user) {
  if (read == nullptr || release == nullptr || target == nullptr || target->document == nullptr)
    return escher_err::kBadStream;
  Escher_ReadCallbacks source{read, release, depth, nullptr, user, 0};
  // The context found here is written into the caller's target and stays there after the call.
  if (target->ctx == nullptr) target->ctx = Edr_getWenaxContext(target->document);
  return readBlip(&source, blipType, recordLength, target);
}

// Searches linearly because the table is ordered by escher id, not by model id. If several escher
// ids share a model id, the first in the table is returned.
int32_t Escher_convertPropTypeEdrToEscher(int32_t modelId) {
  for (const MapPair &pair : kPropertyMap)
    if (pair.model == modelId) return int32_t(pair.escher);
  return -1;
}
