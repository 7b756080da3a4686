// The Office Art reader: creation over a compound-file stream, a buffer or a Word inline picture, the
// drawing group with its drawing table, and destruction.
#include "drawing/drawinginfo.h"
#include "escher_internal.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "vml/escher.h"

using namespace escher;
using namespace escher_err;

namespace {

// The drawing-group record's head: spidMax, cidcl, cspSaved, cdgSaved; one 8-byte cluster follows for each
// of the cidcl − 1 clusters.
constexpr uint32_t kDggHeadBytes = 16;
constexpr uint32_t kDggClusterBytes = 8;
// A Word picture's drawing starts with the least room a drawing has.
constexpr uint32_t kWordPictureRoom = 8;

// makeReader puts these in place of null callbacks, so both pointers of a reader can be called,
// and a caller with no interest in shapes or client data gets plain success.
long noShape(void *, Edr_Object *, Escher_Shape *, const Escher_Rect *, int32_t) { return 0; }
long noClientData(void *, Escher_ClientRecord *) { return 0; }

// The slots live in the same allocation as the table, so once their drawings are destroyed a
// single free releases both. Clearing the pointer lets this run again, from a second drawing-group
// record or from Escher_destroy, without touching freed memory.
void freeDrawingTable(Escher *reader) {
  if (Escher_DrawingTable *table = reader->drawings; table != nullptr) {
    Escher_Drawing **slots = Escher_DrawingTable_slots(table);
    for (uint32_t i = 0; i < table->slotCount; ++i) Escher_Drawing_destroy(slots[i]);
    Pal_Mem_free(table);
    reader->drawings = nullptr;
  }
}

// Makes a reader with no records read yet. Both streams start as none, so a read before the caller
// has set them fails with kBadStream. The output pointer is written just on success.
long makeReader(WenaxContext *ctx, Edr *document, Escher_ShapeCallback shapeCallback,
                Escher_ClientDataCallback clientDataCallback, void *user, Escher **reader) {
  auto *r = static_cast<Escher *>(Pal_Mem_calloc(1, sizeof(Escher)));
  if (r == nullptr) return kNoMemory;
  // Escher_destroy destroys this property on the failure paths of the callers too, so it has to be
  // initialised before the reader leaves this function.
  Edr_Style_initialiseProperty(&r->scratch);
  r->ctx = ctx;
  r->document = document;
  Escher_stream_none(&r->stream);
  Escher_stream_none(&r->pictureStream);
  r->callbacks.shape = shapeCallback != nullptr ? shapeCallback : noShape;
  r->callbacks.clientData = clientDataCallback != nullptr ? clientDataCallback : noClientData;
  r->userData = user;
  *reader = r;
  return 0;
}

// The drawing-group record: the raw body kept, and the drawing table made from its head.
long readDgg(Escher *reader, const Escher_RecordHeader *h) {
  // What an earlier drawing-group record left is dropped first and the fields are reset, so a
  // failed read below leaves an empty reader state and no dangling pointers.
  freeDrawingTable(reader);
  Pal_Mem_free(reader->drawingGroup);
  reader->drawingGroup = nullptr;
  reader->drawingGroupLength = 0;
  uint8_t *body = nullptr;
  if (long err = readBody(&reader->stream, h->length, &body); err != 0) return err;
  reader->drawingGroup = body;
  reader->drawingGroupLength = h->length;
  // A body too short for its head, or one without clusters, makes no table; nor do more clusters than the
  // body holds make slots.
  if (h->length < kDggHeadBytes) return 0;
  // The count includes one cluster that has no entry in the body, hence the minus one. A count of
  // 3 in a body of 32 bytes gives 2 slots, and (32 - 16) / 8 = 2 entries are held. A count of 1000
  // in the same body is cut to 2. A count of 1 still makes a table, with no slots.
  uint32_t clusters = le32(body + 4);
  if (clusters == 0) return 0;
  uint32_t slots = clusters - 1;
  if (uint32_t held = (h->length - kDggHeadBytes) / kDggClusterBytes; slots > held) slots = held;
  // The slot array is allocated behind the table, and the zeroed memory makes each slot start as
  // null.
  auto *table = static_cast<Escher_DrawingTable *>(
      Pal_Mem_calloc(1, sizeof(Escher_DrawingTable) + size_t(slots) * sizeof(Escher_Drawing *)));
  if (table == nullptr) return kNoMemory;
  table->maxShapeId = le32(body);
  table->slotCount = slots;
  table->savedShapeCount = le32(body + 8);
  table->savedDrawingCount = le32(body + 12);
  reader->drawings = table;
  return 0;
}

// Sees the direct children of the drawing-group container. For types it does not handle it returns
// 0 without reading, since the iterator moves to the next record by itself.
long dggChild(void *user, Escher_Iterator *, const Escher_RecordHeader *h) {
  auto *reader = static_cast<Escher *>(user);
  if (h->type == kDgg) return readDgg(reader, h);
  if (h->type == kBStoreContainer) return Escher_BStore_initialise(reader, h);
  return 0;
}

// The stream has to begin with the drawing-group container itself, and both the container version
// and the type are checked before its length is used to walk the children.
long readDrawingGroup(Escher *reader) {
  Escher_RecordHeader h;
  if (long err = Escher_readRecordHeader(&reader->stream, &h); err != 0) return err;
  if (h.version != Escher_ContainerVersion || h.type != kDggContainer) return kBadStream;
  return Escher_iteratorStart(&reader->stream, h.length, dggChild, reader);
}

// Creates the reader over the streams and reads its drawing group; nothing is left on failure.
long createOver(WenaxContext *ctx, Edr *document, const Escher_stream &main, const Escher_stream &picture,
                Escher **reader, Escher_ShapeCallback shapeCallback, Escher_ClientDataCallback clientDataCallback,
                void *user) {
  Escher *r = nullptr;
  if (long err = makeReader(ctx, document, shapeCallback, clientDataCallback, user, &r); err != 0) return err;
  // The stream structures are copied by value, so from here on the reader's own copies carry the
  // position of a memory stream, while an OLE stream is still the caller's object behind a
  // pointer.
  r->stream = main;
  r->pictureStream = picture;
  if (long err = readDrawingGroup(r); err != 0) {
    Escher_destroy(r);
    return err;
  }
  *reader = r;
  return 0;
}

// Reads one shape or shape group into a fresh drawing, then the blip store entry if one follows.
// There is no drawing-group container here, so the drawing table stays null.
long readWordPicture(Escher *reader) {
  Escher_RecordHeader h;
  if (long err = Escher_readRecordHeader(&reader->stream, &h); err != 0) return err;
  reader->wordPicture = allocateDrawing(kWordPictureRoom);
  if (reader->wordPicture == nullptr) return kNoMemory;
  // A first record of another type is no error: its body is skipped so that the stream stands at
  // the next header.
  long err = h.type == kSpgrContainer || h.type == kSpContainer ? readTopGroup(reader, reader->wordPicture, &h)
                                                                : Escher_stream_skip(&reader->stream, h.length);
  if (err != 0) return err;
  // The blip store entry of the picture, with its blip, follows the shape.
  if (Escher_stream_tell(&reader->stream) >= Escher_stream_size(&reader->stream)) return 0;
  if ((err = Escher_readRecordHeader(&reader->stream, &h)) != 0) return err;
  return h.type == kBse ? Escher_BStore_initialise(reader, &h) : 0;
}

}  // namespace

namespace escher {

// Tells whether n more bytes can be read, without reading them. The position is compared with the
// size first because the unsigned subtraction would wrap for a position past the end. With size
// 100 and position 90, 10 bytes pass and 11 fail, with the end-of-stream code that belongs to the
// kind of stream.
long checkHeld(const Escher_stream *stream, uint64_t n) {
  uint32_t size = Escher_stream_size(stream), at = Escher_stream_tell(stream);
  if (at <= size && n <= uint64_t(size - at)) return 0;
  switch (stream->kind) {
    case Escher_StreamKind_Memory:
      return Memory_stream_Err_End;
    case Escher_StreamKind_Ole:
      return Ole_Err_EndOfStream;
    default:
      return kBadStream;
  }
}

// Reads a record body into memory that the caller releases with Pal_Mem_free. An empty body is a
// success with a null pointer, so callers have to test the length before they look inside.
long readBody(Escher_stream *stream, uint32_t n, uint8_t **body) {
  *body = nullptr;
  if (n == 0) return 0;
  // The length comes from the record header, so it is checked against the stream before memory of
  // that size is asked for.
  if (long err = checkHeld(stream, n); err != 0) return err;
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(n));
  if (bytes == nullptr) return kNoMemory;
  if (long err = Escher_stream_read(stream, bytes, n); err != 0) {
    Pal_Mem_free(bytes);
    return err;
  }
  *body = bytes;
  return 0;
}

}  // namespace escher

long Escher_create(WenaxContext *ctx, Edr *document, Ole_stream *main, Ole_stream *picture, Escher **reader,
                   Escher_ShapeCallback shapeCallback, Escher_ClientDataCallback clientDataCallback, void *user) {
  *reader = nullptr;
  if (main == nullptr) return kBadStream;
  Escher_stream records, pictures;
  Escher_stream_from_ole(&records, main);
  // The picture stream is optional: a null one becomes a stream of kind none. The main stream has
  // been checked above.
  Escher_stream_from_ole(&pictures, picture);
  return createOver(ctx, document, records, pictures, reader, shapeCallback, clientDataCallback, user);
}

long Escher_createFromMemory(WenaxContext *ctx, Edr *document, const uint8_t *buffer, size_t length, Escher **reader,
                             Escher_ShapeCallback shapeCallback, Escher_ClientDataCallback clientDataCallback,
                             void *user) {
  *reader = nullptr;
  // Stream sizes and positions are 32 bits wide, so a longer buffer is refused instead of having
  // its length cut by the cast below.
  if (buffer == nullptr || length == 0 || length > UINT32_MAX) return kBadStream;
  Escher_stream records, pictures;
  Escher_stream_from_memory(&records, buffer, uint32_t(length));
  Escher_stream_none(&pictures);
  return createOver(ctx, document, records, pictures, reader, shapeCallback, clientDataCallback, user);
}

long Escher_createMSWordPicture(WenaxContext *ctx, Edr *document, Ole_stream *stream, Escher **reader,
                                Escher_ShapeCallback shapeCallback, void *user) {
  *reader = nullptr;
  if (stream == nullptr) return kBadStream;
  Escher *r = nullptr;
  if (long err = makeReader(ctx, document, shapeCallback, nullptr, user, &r); err != 0) return err;
  Escher_stream_from_ole(&r->stream, stream);
  if (long err = readWordPicture(r); err != 0) {
    // Escher_destroy does not release wordPicture, so the drawing read so far is destroyed here,
    // while the reader that points to it still exists.
    Escher_Drawing_destroy(r->wordPicture);
    Escher_destroy(r);
    return err;
  }
  *reader = r;
  return 0;
}

// Accepts null. The reader's own memory goes last because each step before it still takes its
// pointers from there.
void Escher_destroy(Escher *reader) {
  if (reader == nullptr) return;
  Escher_BStore_finalise(reader);
  freeDrawingTable(reader);
  Pal_Mem_free(reader->drawingGroup);
  Edr_Style_destroyProperty(&reader->scratch);
  Pal_Mem_free(reader);
}

// Hands over the raw drawing-group body as readDgg kept it. A reader that met no such record
// passes null and a length of 0.
long Escher_setEdrDrawingInfo(Escher *reader, Edr *document) {
  if (reader == nullptr) return 16;
  return Edr_DrawingInfo_create(document, reader->drawingGroup, reader->drawingGroupLength);
}
