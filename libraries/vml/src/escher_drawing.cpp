// Drawings read into shape records: the drawing container with its drawing record, background shape and
// solver block, group containers with their coordinate boxes, and each shape's records; and the shape array.
#include <cstring>

#include "escher_internal.h"
#include "pal/mem.h"
#include "vml/escher.h"
#include "vml/escher_properties.h"
#include "vml/limits.h"

using namespace escher;
using namespace escher_err;

namespace {

// The room a drawing is made with, from its drawing record's shape count.
constexpr uint32_t kMinDrawingRoom = 8;
constexpr uint32_t kMaxDrawingRoom = 4000;
// One entry of a tertiary property table: u16 opid, i32 op.
constexpr uint32_t kTertiaryEntryBytes = 6;
// Child anchors are 16.16 fractions of the coordinate box.
constexpr int64_t kFractionOne = 65536;

constexpr long kBadArgument = 16;

// The group being read: its parent's context, and the coordinate box its group shape gives it.
struct Escher_GroupContext {
  Escher_GroupContext *parent;
  Escher_Drawing *drawing;
  Escher *reader;
  int32_t depth;  // -1 while the background shape is read
  int32_t left, top, width, height;
};

struct DrawingRead {
  Escher_Drawing *drawing;
  Escher *reader;
  int32_t groupRead;
  // The drawing's own context, at depth -1: the parent of the top group, and the background shape's.
  Escher_GroupContext root;
};

void freeClient(Escher_ClientRecord *slot) {
  Pal_Mem_free(slot->data);
  *slot = Escher_ClientRecord{};
}

void freeShape(Escher_Shape *shape) {
  Escher_Properties_destroy(shape->properties);
  freeClient(&shape->tertiaryOptions);
  freeClient(&shape->clientAnchor);
  freeClient(&shape->clientData);
  freeClient(&shape->clientTextbox);
  Pal_Mem_free(shape->tertiaryPairs);
  shape->properties = nullptr;
  shape->tertiaryPairs = nullptr;
  shape->tertiaryPairCount = 0;
}

// x relative to the box's extent as a 16.16 fraction, truncated toward zero; 0 for an empty extent.
int32_t fraction(int64_t value, int32_t extent) {
  if (extent == 0) return 0;
  return int32_t(value * kFractionOne / extent);
}

long readI32(Escher_stream *stream, int32_t *value) {
  uint8_t bytes[4];
  long err = Escher_stream_read(stream, bytes, sizeof bytes);
  if (err == 0) *value = int32_t(le32(bytes));
  return err;
}

// A client record replaced by its body, or, when the drawing leaves it empty, by what the host format's
// client-data callback puts in the slot. *read tells which.
long replaceClient(Escher_GroupContext *ctx, Escher_ClientRecord *slot, const Escher_RecordHeader *h, bool *read) {
  freeClient(slot);
  *read = h->length != 0;
  Escher *reader = ctx->reader;
  if (h->length == 0) return reader->callbacks.clientData(reader->userData, slot);
  long err = readBody(&reader->stream, h->length, &slot->data);
  if (err == 0) slot->length = h->length;
  return err;
}

long readTertiary(Escher_GroupContext *ctx, Escher_Shape *shape, const Escher_RecordHeader *h) {
  shape->tertiaryHeader = *h;
  bool read = false;
  long err = replaceClient(ctx, &shape->tertiaryOptions, h, &read);
  if (err != 0 || !read || shape->tertiaryPairCount != 0 || h->length % kTertiaryEntryBytes != 0) return err;
  uint32_t count = h->length / kTertiaryEntryBytes;
  auto *pairs = static_cast<Escher_TertiaryPair *>(Pal_Mem_malloc(size_t(count) * sizeof(Escher_TertiaryPair)));
  if (pairs == nullptr) return kNoMemory;
  const uint8_t *at = shape->tertiaryOptions.data;
  for (uint32_t i = 0; i < count; ++i, at += kTertiaryEntryBytes) pairs[i] = {le16(at), int32_t(le32(at + 2))};
  shape->tertiaryPairs = pairs;
  shape->tertiaryPairCount = count;
  return 0;
}

long readChildAnchor(Escher_GroupContext *ctx, Escher_Shape *shape) {
  Escher_stream *stream = &ctx->reader->stream;
  // Each coordinate is kept as it arrives, so that a short read leaves what was there.
  long err = readI32(stream, &shape->anchorLeft);
  if (err == 0) err = readI32(stream, &shape->anchorTop);
  if (err == 0) err = readI32(stream, &shape->anchorRight);
  if (err == 0) err = readI32(stream, &shape->anchorBottom);
  if (err != 0) return err;
  // A group shape's anchor lies in the box of the group around it, its own box being its children's.
  const Escher_GroupContext *box = ctx;
  if ((shape->flags & Escher_ShapeFlag_Group) != 0 && ctx->parent != nullptr) box = ctx->parent;
  shape->x = fraction(int64_t(shape->anchorLeft) - box->left, box->width);
  shape->y = fraction(int64_t(shape->anchorTop) - box->top, box->height);
  shape->width = fraction(int64_t(shape->anchorRight) - shape->anchorLeft, box->width);
  shape->height = fraction(int64_t(shape->anchorBottom) - shape->anchorTop, box->height);
  return 0;
}

// The records of one shape container, into the background shape or the drawing's last shape.
long shapeChild(void *user, Escher_Iterator *, const Escher_RecordHeader *h) {
  auto *ctx = static_cast<Escher_GroupContext *>(user);
  Escher_Drawing *drawing = ctx->drawing;
  Escher_Shape *shape = ctx->depth == -1 ? &drawing->background : &drawing->shapes[drawing->shapeCount - 1];
  Escher_stream *stream = &ctx->reader->stream;
  bool read = false;
  switch (h->type) {
    case kSpgr: {
      uint8_t box[16];
      if (long err = Escher_stream_read(stream, box, sizeof box); err != 0) return err;
      shape->groupLeft = int32_t(le32(box));
      shape->groupTop = int32_t(le32(box + 4));
      shape->groupRight = int32_t(le32(box + 8));
      shape->groupBottom = int32_t(le32(box + 12));
      ctx->left = shape->groupLeft;
      ctx->top = shape->groupTop;
      ctx->width = int32_t(int64_t(shape->groupRight) - shape->groupLeft);
      ctx->height = int32_t(int64_t(shape->groupBottom) - shape->groupTop);
      return 0;
    }
    case kSp: {
      uint8_t fsp[8];
      if (long err = Escher_stream_read(stream, fsp, sizeof fsp); err != 0) return err;
      shape->type = h->instance;
      shape->id = le32(fsp);
      shape->flags =
          uint16_t((shape->flags & ~Escher_ShapeFlag_FileBits) | (le32(fsp + 4) & Escher_ShapeFlag_FileBits));
      return 0;
    }
    case kOpt: {
      uint8_t *body = nullptr;
      if (long err = readBody(stream, h->length, &body); err != 0) return err;
      Escher_Properties *set = Escher_Properties_create(body, h->length, h->length != 0 ? h->instance : 0);
      Pal_Mem_free(body);
      if (set == nullptr) return kNoMemory;
      Escher_Properties_destroy(shape->properties);
      shape->properties = set;
      return 0;
    }
    case kChildAnchor:
      return readChildAnchor(ctx, shape);
    case kClientTextbox:
      return replaceClient(ctx, &shape->clientTextbox, h, &read);
    case kClientData:
      return replaceClient(ctx, &shape->clientData, h, &read);
    case kClientAnchor:
      return replaceClient(ctx, &shape->clientAnchor, h, &read);
    case kTertiaryOpt:
      return readTertiary(ctx, shape, h);
    default:
      return 0;
  }
}

long readGroup(Escher_GroupContext *parent, const Escher_RecordHeader *h);

// The children of a group container: nested groups, and shapes appended to the drawing.
long groupChild(void *user, Escher_Iterator *, const Escher_RecordHeader *h) {
  auto *ctx = static_cast<Escher_GroupContext *>(user);
  if (h->type == kSpgrContainer) return readGroup(ctx, h);
  if (h->type != kSpContainer) return 0;
  Escher_Drawing *drawing = ctx->drawing;
  if (Escher_Drawing_addShape(drawing) == nullptr) return kNoMemory;
  long err = Escher_iteratorStart(&ctx->reader->stream, h->length, shapeChild, ctx);
  // The group's own shape stands at the level of the group's siblings.
  Escher_Shape *shape = &drawing->shapes[drawing->shapeCount - 1];
  shape->depth = ctx->depth - ((shape->flags & Escher_ShapeFlag_Group) != 0 ? 1 : 0);
  return err;
}

long readGroup(Escher_GroupContext *parent, const Escher_RecordHeader *h) {
  Escher_GroupContext ctx{parent, parent->drawing, parent->reader, parent->depth + 1, 0, 0, 0, 0};
  // Deeper groups are dropped with their shapes, which bounds the reader's recursion.
  if (ctx.depth > Escher_MaxGroupDepth) return 0;
  if (h->type == kSpgrContainer) return Escher_iteratorStart(&ctx.reader->stream, h->length, groupChild, &ctx);
  if (h->type == kSpContainer) return groupChild(&ctx, nullptr, h);
  return 0;
}

long readSolver(DrawingRead *d, const Escher_RecordHeader *h) {
  uint8_t *bytes = nullptr;
  if (long err = readBody(&d->reader->stream, h->length, &bytes); err != 0) return err;
  auto *block = static_cast<Escher_SolverBlock *>(Pal_Mem_calloc(1, sizeof(Escher_SolverBlock)));
  if (block == nullptr) {
    Pal_Mem_free(bytes);
    return kNoMemory;
  }
  block->header = *h;
  block->length = h->length;
  block->bytes = bytes;
  // A drawing has one solver container; a later one replaces the block of the first.
  Escher_Drawing *drawing = d->drawing;
  while (Escher_SolverBlock *old = drawing->solvers) {
    drawing->solvers = old->next;
    Pal_Mem_free(old->bytes);
    Pal_Mem_free(old);
  }
  drawing->solvers = block;
  return 0;
}

long drawingChild(void *user, Escher_Iterator *, const Escher_RecordHeader *h) {
  auto *d = static_cast<DrawingRead *>(user);
  switch (h->type) {
    case kDg: {
      // The first drawing record makes the drawing; a second one has nothing left to make.
      if (d->drawing != nullptr) return 0;
      uint8_t fdg[8];
      if (long err = Escher_stream_read(&d->reader->stream, fdg, sizeof fdg); err != 0) return err;
      uint32_t csp = le32(fdg);
      uint32_t room = csp <= kMinDrawingRoom ? kMinDrawingRoom : csp > kMaxDrawingRoom ? kMaxDrawingRoom : csp;
      d->drawing = allocateDrawing(room);
      if (d->drawing == nullptr) return kNoMemory;
      d->drawing->id = h->instance;
      d->drawing->lastShapeId = le32(fdg + 4);
      d->root.drawing = d->drawing;
      return 0;
    }
    case kSpgrContainer:
      if (d->drawing == nullptr) return kBeforeDrawingRecord;
      if (d->groupRead) return 0;
      d->groupRead = 1;
      return readGroup(&d->root, h);
    case kSpContainer:
      if (d->drawing == nullptr) return kBeforeDrawingRecord;
      return Escher_iteratorStart(&d->reader->stream, h->length, shapeChild, &d->root);
    case kSolverContainer:
      if (d->drawing == nullptr) return kBeforeDrawingRecord;
      return readSolver(d, h);
    default:
      return 0;
  }
}

}  // namespace

namespace escher {

Escher_Drawing *allocateDrawing(uint32_t room) {
  auto *drawing = static_cast<Escher_Drawing *>(Pal_Mem_calloc(1, sizeof(Escher_Drawing)));
  if (drawing == nullptr) return nullptr;
  drawing->shapes = static_cast<Escher_Shape *>(Pal_Mem_calloc(room, sizeof(Escher_Shape)));
  if (drawing->shapes == nullptr) {
    Pal_Mem_free(drawing);
    return nullptr;
  }
  drawing->shapeCapacity = room;
  return drawing;
}

long readTopGroup(Escher *reader, Escher_Drawing *drawing, const Escher_RecordHeader *header) {
  Escher_GroupContext root{nullptr, drawing, reader, -1, 0, 0, 0, 0};
  return readGroup(&root, header);
}

}  // namespace escher

long Escher_readDrawing(Escher *reader, Escher_Drawing **drawing) {
  if (drawing == nullptr) return kBadArgument;
  *drawing = nullptr;
  if (reader == nullptr) return kBadArgument;
  Escher_RecordHeader h;
  if (long err = Escher_readRecordHeader(&reader->stream, &h); err != 0) return err;
  DrawingRead d{nullptr, reader, 0, {nullptr, nullptr, reader, -1, 0, 0, 0, 0}};
  long err = Escher_iteratorStart(&reader->stream, h.length, drawingChild, &d);
  if (err != 0) {
    Escher_Drawing_destroy(d.drawing);
    return err;
  }
  *drawing = d.drawing;
  return 0;
}

void Escher_Drawing_destroy(Escher_Drawing *drawing) {
  if (drawing == nullptr) return;
  freeShape(&drawing->background);
  for (int32_t i = drawing->shapeCount - 1; i >= 0; --i) freeShape(&drawing->shapes[i]);
  while (Escher_SolverBlock *block = drawing->solvers) {
    drawing->solvers = block->next;
    Pal_Mem_free(block->bytes);
    Pal_Mem_free(block);
  }
  Pal_Mem_free(drawing->shapes);
  Pal_Mem_free(drawing);
}

void Escher_OnDemandPage_Drawing_destroy(Escher *reader, Escher_Drawing *drawing) {
  if (drawing == nullptr) return;
  auto release = [reader](const Escher_Shape &shape) {
    const Escher_PropertyEntry *pib = Escher_Properties_findProp(Escher_Prop_pib, shape.properties);
    if (reader != nullptr && pib != nullptr && pib->kind == Escher_PropKind_Number && pib->number >= 1 &&
        pib->number <= uint32_t(reader->blipCount))
      Escher_BStore_destroyBlip(reader, int32_t(pib->number - 1));
  };
  release(drawing->background);
  for (int32_t i = 0; i < drawing->shapeCount; ++i) release(drawing->shapes[i]);
  Escher_Drawing_destroy(drawing);
}

Escher_Shape *Escher_Drawing_addShape(Escher_Drawing *drawing) {
  if (drawing == nullptr) return nullptr;
  uint32_t count = uint32_t(drawing->shapeCount);
  if (count >= drawing->shapeCapacity) {
    uint64_t room = uint64_t(drawing->shapeCapacity) + count / 4 + 8;
    if (room > INT32_MAX) return nullptr;
    auto *grown = static_cast<Escher_Shape *>(Pal_Mem_realloc(drawing->shapes, size_t(room) * sizeof(Escher_Shape)));
    if (grown == nullptr) return nullptr;
    drawing->shapes = grown;
    drawing->shapeCapacity = uint32_t(room);
  }
  Escher_Shape *shape = &drawing->shapes[count];
  *shape = Escher_Shape{};
  drawing->shapeCount = int32_t(count + 1);
  return shape;
}
