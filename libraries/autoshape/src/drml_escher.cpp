// The DrawingML-to-Office-Art drawing builder: shape records with sorted property tables, group frames and
// anchors, gradients, freeforms, pictures and text records, and the emission of the finished drawing.
#include "autoshape/drml_escher.h"
#include "autoshape/limits.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "drawing/drawinginfo.h"
#include "edr/style.h"
#include "image/image.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"
#include "vml/escher.h"
#include "vml/escher_drawing.h"
#include "vml/escher_emit.h"
#include "vml/escher_gradient.h"
#include "vml/escher_metadata.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"

namespace {

// Builds a drawing in memory one shape at a time and hands it to the Office Art emitter. After
// createDrawing, addShape appends a shape, and the property, gradient, freeform, picture and text
// calls act on that last shape until the next is added. Open groups form a stack of frames that
// gives new shapes their depth and the space their anchors are measured in. Each shape's
// properties sit in a table sorted by id. emitDrawing emits the drawing and then clears it, while
// the pictures and their URL dictionary stay in the builder for later drawings.
constexpr uint32_t kInitialProperties = 32;
constexpr int32_t kEmuPerInch = 914400;
// 1.0 in the 16.16 format used for anchors, gradient positions and the gradient focus.
constexpr int32_t kOne = 0x10000;
constexpr int32_t kDegree = 0x10000;
constexpr int32_t kFullTurn = 360 * kDegree;
constexpr int32_t kPercentScale = 100000;  // DrawingML 1/1000 percent
constexpr int32_t kAngleUnit = 60000;      // DrawingML 60000ths of a degree
constexpr int32_t kShapeBox = 21600;       // the Office Art shape geometry box
// A segment's repeat count is a single byte, so longer runs have to be split.
constexpr uint8_t kMaxSegmentCount = 255;
// Four bytes of colour followed by four bytes of 16.16 position.
constexpr size_t kStopBytes = 8;
// cbElem of 4-byte vertices, as Office Art files store it.
constexpr int32_t kVertexStoredSize = -16;

// Presets drawn even without an extent: bentConnector3, line, straightConnector1; and groups or freeforms.
constexpr uint32_t kAlwaysEmitted[] = {21, 120, 170, Drawingml_Escher_NoPreset};

// Office Art freeform segment commands (the high byte of a segment word).
enum : uint8_t {
  kSegmentLine = 0x00,
  kSegmentCurve = 0x20,
  kSegmentMove = 0x40,
  kSegmentClose = 0x60,
  kSegmentEnd = 0x80
};

// Fills the reader's client-data callback; it adds nothing and reports success.
long noClientData(void *, Escher_ClientRecord *) { return 0; }

// The operations look the shape up anew instead of keeping a pointer, since shapes live in one
// array that addShape extends. Null before the first shape, which makes those calls fail cleanly.
Escher_Shape *current(const Drawingml_Escher *b) {
  if (b == nullptr || b->drawing == nullptr || b->drawing->shapeCount <= 0 || b->drawing->shapes == nullptr)
    return nullptr;
  return &b->drawing->shapes[b->drawing->shapeCount - 1];
}

// a / b as a 16.16 value rounded to nearest, halves away from zero, held to 32 bits; 0 when b is 0.
int32_t fraction(int64_t a, int64_t b) {
  if (b == 0) return 0;
  // Sign and magnitude are handled apart so that halves round the same way on both sides of zero.
  const bool negative = (a < 0) != (b < 0);
  const uint64_t ua = uint64_t(a < 0 ? -a : a), ub = uint64_t(b < 0 ? -b : b);
  // Adding half the divisor rounds to nearest: 1 / 3 gives (65536 + 1) / 3 = 21845, and -1 / 2
  // gives -32768.
  uint64_t q = (ua * uint64_t(kOne) + ub / 2) / ub;
  return int32_t(uint32_t(negative ? 0 - q : q));
}

// The entry of the id in the sorted table, made (with a zero number) before the first larger id when the
// table lacks it; an existing entry has its value freed. NULL when memory runs out.
Escher_PropertyEntry *slotFor(Escher_Shape *shape, uint32_t id) {
  // The table is made on the first write, so a shape without properties has none.
  if (shape->properties == nullptr) {
    shape->properties = Escher_Properties_allocate(kInitialProperties);
    if (shape->properties == nullptr) return nullptr;
  }
  Escher_Properties *set = shape->properties;
  // Binary search for the first entry whose id is not smaller. With ids 4, 127 and 447, looking
  // for 385 ends at index 2, which is where it must be inserted to keep the order.
  uint32_t lo = 0, hi = set->count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (set->entries[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < set->count && set->entries[lo].id == id) {
    // The old colour or array is released and the entry reset to a plain number, so a caller must
    // copy anything it still needs from the entry before asking for the slot.
    Escher_Properties_destroyValue(&set->entries[lo]);
    set->entries[lo].flags = 0;
    set->entries[lo].kind = Escher_PropKind_Number;
    set->entries[lo].number = 0;
    return &set->entries[lo];
  }
  if (set->count == set->capacity) {
    // The table grows past its first room; ids stay sorted.
    const uint32_t capacity = set->capacity != 0 ? set->capacity * 2 : kInitialProperties;
    // Kept in a separate pointer so that a failed reallocation leaves the old table valid. Growth
    // can move the table, so entry pointers do not survive a later insertion.
    auto *grown =
        static_cast<Escher_PropertyEntry *>(Pal_Mem_realloc(set->entries, capacity * sizeof(Escher_PropertyEntry)));
    if (grown == nullptr) return nullptr;
    set->entries = grown;
    set->capacity = capacity;
  }
  // The ranges overlap, hence memmove; it shifts the larger ids up by one to open the slot.
  std::memmove(&set->entries[lo + 1], &set->entries[lo], (set->count - lo) * sizeof(Escher_PropertyEntry));
  set->count++;
  Escher_PropertyEntry *e = &set->entries[lo];
  *e = Escher_PropertyEntry{};
  e->id = id;
  e->kind = Escher_PropKind_Number;
  return e;
}

bool setNumber(Escher_Shape *shape, uint32_t id, uint32_t value) {
  Escher_PropertyEntry *e = slotFor(shape, id);
  if (e == nullptr) return false;
  // These ids hold a picture's number, counted from 1, and the flag marks them as references. For
  // other ids the flags stay 0 as slotFor left them.
  if (id == Escher_Prop_pib || id == Escher_Prop_fillBlip || id == Escher_Prop_lineFillBlip)
    e->flags = Escher_PropFlag_BlipRef;
  e->number = value;
  return true;
}

const Escher_PropertyEntry *find(const Escher_Shape *shape, uint32_t id) {
  return shape != nullptr ? Escher_Properties_findProp(id, shape->properties) : nullptr;
}
// Filters by kind so that number is not read from an entry that holds a colour or an array.
const Escher_PropertyEntry *findNumber(const Escher_Shape *shape, uint32_t id) {
  const Escher_PropertyEntry *e = find(shape, id);
  return e != nullptr && e->kind == Escher_PropKind_Number ? e : nullptr;
}
const Escher_PropertyArray *findArray(const Escher_Shape *shape, uint32_t id) {
  const Escher_PropertyEntry *e = find(shape, id);
  return e != nullptr && e->kind == Escher_PropKind_Array ? e->array : nullptr;
}

Escher_PropertyArray *newArray(int32_t count, int32_t storedSize, int32_t elementSize) {
  // Header and elements share one block, so a single Pal_Mem_free releases both. The elements are
  // left unfilled, and storedSize is only recorded, while elementSize sets the memory used.
  auto *a = static_cast<Escher_PropertyArray *>(
      Pal_Mem_malloc(sizeof(Escher_PropertyArray) + size_t(count) * size_t(elementSize)));
  if (a != nullptr) *a = Escher_PropertyArray{count, count, storedSize, elementSize};
  return a;
}

// Takes ownership of array in every case, including failure. It must not be the array already
// stored under this id, since slotFor frees that one.
bool setArray(Escher_Shape *shape, uint32_t id, Escher_PropertyArray *array) {
  Escher_PropertyEntry *e = slotFor(shape, id);
  if (e == nullptr) {
    Pal_Mem_free(array);
    return false;
  }
  e->flags = Escher_PropFlag_Complex;
  e->kind = Escher_PropKind_Array;
  e->array = array;
  return true;
}

// Room for one more element at index `at` (-1: the end) of the shape's array `id`, made with one element
// when absent; the element's bytes are the caller's to fill. The room grows by doubling, so that long
// freeforms are not copied once per vertex. NULL when memory runs out.
uint8_t *insertElement(Escher_Shape *shape, uint32_t id, int32_t storedSize, int32_t elementSize, int32_t at) {
  Escher_PropertyEntry *e = const_cast<Escher_PropertyEntry *>(find(shape, id));
  if (e == nullptr || e->kind != Escher_PropKind_Array || e->array == nullptr) {
    // A new array has one element, so the requested index does not matter here.
    Escher_PropertyArray *a = newArray(1, storedSize, elementSize);
    if (a == nullptr || !setArray(shape, id, a)) return nullptr;
    return Escher_PropertyArray_elements(a);
  }
  Escher_PropertyArray *array = e->array;
  const size_t size = size_t(array->elementSize);
  if (array->count >= array->allocated) {
    // Stops before doubling would overflow the 32-bit count.
    if (array->allocated > INT32_MAX / 2) return nullptr;
    // The room goes from 1 to 4, then 8, 16 and so on, while count tracks the elements in use.
    const int32_t room = array->allocated < 4 ? 4 : array->allocated * 2;
    auto *grown =
        static_cast<Escher_PropertyArray *>(Pal_Mem_realloc(array, sizeof(Escher_PropertyArray) + size_t(room) * size));
    if (grown == nullptr) return nullptr;
    grown->allocated = room;
    // The block may have moved, so the entry must be pointed at the new address at once.
    e->array = array = grown;
  }
  uint8_t *elements = Escher_PropertyArray_elements(array);
  // Any index outside the array means the end.
  if (at < 0 || at > array->count) at = array->count;
  std::memmove(elements + (size_t(at) + 1) * size, elements + size_t(at) * size, size_t(array->count - at) * size);
  array->count++;
  // Valid only until the next insertion, which may move the array.
  return elements + size_t(at) * size;
}

bool copyArray(Escher_Shape *shape, uint32_t id, const Escher_PropertyArray *source) {
  // Sized by count, so the source's spare room is not copied. The shapes then own separate arrays
  // and can be freed independently.
  Escher_PropertyArray *a = newArray(source->count, source->storedSize, source->elementSize);
  if (a == nullptr) return false;
  std::memcpy(Escher_PropertyArray_elements(a), Escher_PropertyArray_elements(source),
              size_t(source->count) * size_t(source->elementSize));
  return setArray(shape, id, a);
}

bool setColour(Escher_Shape *shape, uint32_t id, const Edr_Style_Property *colour) {
  // The copy is finished before slotFor touches the table, so a colour that cannot be copied
  // leaves the shape's previous value in place.
  auto *copy = static_cast<Edr_Style_Property *>(Pal_Mem_malloc(sizeof(Edr_Style_Property)));
  if (copy == nullptr) return false;
  Edr_Style_initialiseProperty(copy);
  if (Edr_Style_copyProperty(copy, colour) != 0) {
    Edr_Style_destroyProperty(copy);
    Pal_Mem_free(copy);
    return false;
  }
  Escher_PropertyEntry *e = slotFor(shape, id);
  if (e == nullptr) {
    Edr_Style_destroyProperty(copy);
    Pal_Mem_free(copy);
    return false;
  }
  e->flags = Escher_PropFlag_Complex;
  e->kind = Escher_PropKind_Style;
  // From here the table owns the copy and destroys it when the entry is replaced.
  e->style = copy;
  return true;
}

// The group whose frame holds the current shape: the nearest earlier group shape one level up.
Escher_Shape *parentGroup(const Drawingml_Escher *b) {
  Escher_Shape *shape = current(b);
  if (shape == nullptr) return nullptr;
  // Searches backwards because a group is added before its children. A group takes its depth
  // before its frame opens, so it sits exactly one level above them. A top-level shape finds none.
  for (int32_t i = b->drawing->shapeCount - 2; i >= 0; --i) {
    Escher_Shape *s = &b->drawing->shapes[i];
    if ((s->flags & Escher_ShapeFlag_Group) != 0 && s->depth == shape->depth - 1) return s;
  }
  return nullptr;
}

// Whether a rotation (16.16 degrees) lies in a band of 45 to 135 degrees, or a band a half turn on, in which
// a box is anchored turned by a quarter.
bool swapsSides(int32_t rotation) {
  const int64_t magnitude = std::llabs(int64_t(rotation));
  // Counts 45-degree steps: 90 degrees gives 2, plus 1 is 3, and bit 2 is set; 30 gives 1 and 180
  // gives 5, where it is clear. The bands are 45 up to but not including 135, and 225 up to but
  // not including 315; the sign is ignored.
  return ((magnitude / (45 * int64_t(kDegree)) + 1) & 2) != 0;
}

// The anchor of an EMU box relative to a group frame.
void relativeAnchor(const Drawingml_Escher_GroupFrame &f, int64_t x, int64_t y, int64_t width, int64_t height,
                    Escher_Shape *shape) {
  // Anchors in a group are 16.16 fractions of its frame: with the frame at x 1000 and 4000 wide, x
  // 3000 gives 32768, one half. A frame side of 0 gives 0.
  shape->x = fraction(x - f.x, f.width);
  shape->y = fraction(y - f.y, f.height);
  shape->width = fraction(width, f.width);
  shape->height = fraction(height, f.height);
}

// Stores a stop or a vertex as its little-endian bytes.
void putLe32(uint8_t *to, uint32_t v) {
  // Written byte by byte so that the stored order does not depend on the host.
  to[0] = uint8_t(v);
  to[1] = uint8_t(v >> 8);
  to[2] = uint8_t(v >> 16);
  to[3] = uint8_t(v >> 24);
}
int32_t getLe32(const uint8_t *from) {
  return int32_t(uint32_t(from[0]) | uint32_t(from[1]) << 8 | uint32_t(from[2]) << 16 | uint32_t(from[3]) << 24);
}

// A point of the freeform's path space in the shape box.
int16_t scaled(int32_t value, int32_t extent) {
  // A path may have only one dimension, and points along the missing one all fall on 0.
  if (extent == 0) return 0;
  // Multiplied in 64 bits before dividing: 50 in a path 200 wide becomes 5400.
  return int16_t(int64_t(value) * kShapeBox / extent);
}

bool addVertex(Drawingml_Escher *b, Escher_Shape *shape, int32_t x, int32_t y) {
  uint8_t *v = insertElement(shape, Escher_Prop_pVertices, kVertexStoredSize, 4, -1);
  if (v == nullptr) return false;
  // Scaled by the path space current at this moment, so the geometry must be set before any point
  // is added.
  const uint16_t sx = uint16_t(scaled(x, b->pathWidth)), sy = uint16_t(scaled(y, b->pathHeight));
  v[0] = uint8_t(sx);
  v[1] = uint8_t(sx >> 8);
  v[2] = uint8_t(sy);
  v[3] = uint8_t(sy >> 8);
  return true;
}

// Runs of the same command share one element: three lines in a row are stored as count 3 and the
// line command. A curve counts once although it adds three vertices.
bool addSegment(Escher_Shape *shape, uint8_t command) {
  const Escher_PropertyEntry *e = find(shape, Escher_Prop_pSegmentInfo);
  if (e != nullptr && e->kind == Escher_PropKind_Array && e->array != nullptr && e->array->count > 0) {
    uint8_t *last = Escher_PropertyArray_elements(e->array) + size_t(e->array->count - 1) * 2;
    // A full count starts a new element with the same command instead of wrapping to 0.
    if (last[1] == command && last[0] < kMaxSegmentCount) {
      last[0]++;
      return true;
    }
  }
  uint8_t *s = insertElement(shape, Escher_Prop_pSegmentInfo, 2, 2, -1);
  if (s == nullptr) return false;
  // The count is the low byte and the command the high byte, so two curves read as the word
  // 0x2002.
  s[0] = 1;
  s[1] = command;
  return true;
}

// The freeform operations need a current shape with a path space set.
Escher_Shape *freeform(Drawingml_Escher *b) {
  Escher_Shape *shape = current(b);
  // One non-zero side is enough; with both at 0, as addShape leaves them, the freeform calls do
  // nothing and return 0.
  return shape != nullptr && (b->pathWidth != 0 || b->pathHeight != 0) ? shape : nullptr;
}

// The focus corner of a path gradient from its fill-to insets.
void setFocus(Escher_Shape *shape, int32_t bottom, int32_t top, int32_t left, int32_t right, bool *ok) {
  constexpr int32_t kCentre = 50000;
  int32_t toBottom, toRight;
  // The insets are in thousandths of a percent, and only an exact 50 percent on all four sides
  // counts as centred.
  if (bottom == kCentre && top == kCentre && left == kCentre && right == kCentre) {
    toBottom = toRight = kOne / 2;
  } else {
    // Otherwise the focus snaps to a corner. Top 100000 with bottom 0 gives the full 65536, the
    // bottom edge; top 0 with bottom 100000 gives 0, the top edge. Left and right work the same
    // way.
    toBottom = top > 99999 || bottom <= 0 ? kOne : 0;
    toRight = left > 99999 || right <= 0 ? kOne : 0;
  }
  *ok = setNumber(shape, Escher_Prop_fillToBottom, uint32_t(toBottom)) &&
        setNumber(shape, Escher_Prop_fillToRight, uint32_t(toRight));
}

int pathFill(Drawingml_Escher *b, int32_t type, int32_t bottom, int32_t top, int32_t left, int32_t right) {
  Escher_Shape *shape = current(b);
  // Rectangular and radial gradients differ only in this type; both place their focus from the
  // same insets.
  if (shape == nullptr || !setNumber(shape, Escher_Prop_fillType, uint32_t(type))) return 0;
  bool ok = false;
  setFocus(shape, bottom, top, left, right, &ok);
  return ok ? 1 : 0;
}

void freeUrls(Drawingml_Escher *b) {
  for (int32_t i = 0; i < b->urlCount; ++i) Pal_Mem_free(b->urls[i]);
  Pal_Mem_free(b->urls);
  // Pointer and count are cleared together so that the dictionary reads as empty afterwards.
  b->urls = nullptr;
  b->urlCount = 0;
}

// The picture read from the package part the URL names, stored as the current shape's pib.
int readPicture(Drawingml_Escher *b, const char16_t *text) {
  Url *url = Url_create(text);
  if (url == nullptr) return 0;
  char16_t *path = nullptr;
  char16_t *contentType = nullptr;
  // A failed lookup leaves contentType null, and the read still goes ahead without it.
  if (Url_extractSegment(url, Url_Segment_Path, &path) && path != nullptr && b->info->package != nullptr &&
      Opc_getContentType(b->info->package, path, &contentType) != 0)
    contentType = nullptr;
  Pal_Mem_free(path);
  int32_t kind = drawing_blip::kNone;
  Image *image = nullptr;
  uint8_t *data = nullptr;
  size_t length = 0;
  long err = Edr_Drawing_readBlip(b->info->context, b->info->document, url, contentType, &kind, &image, &data, &length);
  Pal_Mem_free(contentType);
  Url_destroy(url);
  // Success needs a decoded image or raw bytes; whatever came back with an error is released here.
  if (err != 0 || (image == nullptr && data == nullptr)) {
    if (image != nullptr) Image_destroy(image);
    Pal_Mem_free(data);
    return 0;
  }
  // setBlip takes over image and data whether it succeeds or not, so nothing is freed after this.
  return Drawingml_Escher_setBlip(b, image, data, length, kind);
}

}  // namespace

// ---- The builder ----

int Drawingml_Escher_createDrawing(Drawingml_Escher **builder, Ooxml_Context *info) {
  if (builder == nullptr) return 0;
  *builder = nullptr;
  if (info == nullptr) return 0;
  auto *b = static_cast<Drawingml_Escher *>(Pal_Mem_calloc(1, sizeof(Drawingml_Escher)));
  if (b == nullptr) return 0;
  b->info = info;
  // Zeroed memory matters here, because the partial failure path below tears the builder down
  // through its null fields.
  b->reader = static_cast<Escher *>(Pal_Mem_calloc(1, sizeof(Escher)));
  b->drawing = static_cast<Escher_Drawing *>(Pal_Mem_calloc(1, sizeof(Escher_Drawing)));
  if (b->reader == nullptr || b->drawing == nullptr) {
    // The reader is freed directly because its scratch property and streams are not set up yet;
    // with the field nulled, destroyDrawing can release the rest.
    Pal_Mem_free(b->reader);
    b->reader = nullptr;
    Drawingml_Escher_destroyDrawing(&b);
    return 0;
  }
  Escher *r = b->reader;
  Edr_Style_initialiseProperty(&r->scratch);
  r->ctx = info->context;
  r->document = info->document;
  Escher_stream_none(&r->stream);
  Escher_stream_none(&r->pictureStream);
  // The emitter calls back for a shape's text, and userData leads the callback to this builder.
  // The context in info is only borrowed and is not released with the builder.
  r->callbacks.shape = DrawingML_AutoShape_text;
  r->callbacks.clientData = noClientData;
  r->userData = b;
  r->drawingML = 1;
  *builder = b;
  return 1;
}

void Drawingml_Escher_destroyDrawing(Drawingml_Escher **builder) {
  if (builder == nullptr || *builder == nullptr) return;
  // Groups still open are closed first, so a drawing abandoned halfway can be destroyed too.
  Drawingml_Escher *b = *builder;
  while (b->frameCount > 0) Drawingml_Escher_closeGroup(b);
  Pal_Mem_free(b->frames);
  Escher_Drawing_destroy(b->drawing);
  Escher_destroy(b->reader);
  freeUrls(b);
  Pal_Mem_free(b);
  *builder = nullptr;
}

int Drawingml_Escher_addShape(Drawingml_Escher *builder) {
  if (builder == nullptr) return 0;
  Escher_Shape *shape = Escher_Drawing_addShape(builder->drawing);
  if (shape == nullptr) return 0;
  // Depth is the number of open groups, so a shape that is about to become a group records its
  // parent's level.
  shape->depth = builder->frameCount;
  // The previous shape's path space must not carry over, or freeform calls would work without
  // setGeometry.
  builder->pathWidth = builder->pathHeight = 0;
  return 1;
}

Escher_Shape *Drawingml_Escher_currentShape(const Drawingml_Escher *builder) { return current(builder); }

// ---- Groups, anchors and transformations ----

int Drawingml_Escher_setGroupDimension(Drawingml_Escher *builder, int32_t x, int32_t y, int32_t width, int32_t height) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 0;
  // Room for the frame is secured before the shape is touched, so a failure leaves the shape an
  // ordinary one.
  if (builder->frameCount == builder->frameCapacity) {
    const int32_t capacity = builder->frameCapacity != 0 ? builder->frameCapacity * 2 : 4;
    auto *grown = static_cast<Drawingml_Escher_GroupFrame *>(
        Pal_Mem_realloc(builder->frames, size_t(capacity) * sizeof(Drawingml_Escher_GroupFrame)));
    if (grown == nullptr) return 0;
    builder->frames = grown;
    builder->frameCapacity = capacity;
  }
  shape->flags |= Escher_ShapeFlag_Group;
  shape->type = Drawingml_Escher_NoPreset;
  // The frame is the coordinate space for the shapes added next, and it stays in force until the
  // matching closeGroup.
  builder->frames[builder->frameCount++] = Drawingml_Escher_GroupFrame{x, y, width, height};
  return 1;
}

int Drawingml_Escher_closeGroup(Drawingml_Escher *builder) {
  if (builder == nullptr || builder->frameCount <= 0) return 0;
  // Shapes added from now on belong to the enclosing group, or to the top level when no frame is
  // left.
  builder->frameCount--;
  // The flip of an outer group is carried by its children's positions.
  if (builder->drawing != nullptr && builder->drawing->shapeCount > 0)
    builder->drawing->shapes[0].flags &= uint16_t(~Escher_ShapeFlag_FlipH);
  return 1;
}

int Drawingml_Escher_setShapePosition(Drawingml_Escher *builder, int32_t x, int32_t y, int32_t width, int32_t height) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 0;
  // Outside a group the anchor is absolute, in 16.16 inches, so 914400 EMU gives 65536. Inside one
  // it is a fraction of the group's frame.
  if (builder->frameCount == 0) {
    shape->x = FixedMath_divRounded(x, kEmuPerInch);
    shape->y = FixedMath_divRounded(y, kEmuPerInch);
    shape->width = FixedMath_divRounded(width, kEmuPerInch);
    shape->height = FixedMath_divRounded(height, kEmuPerInch);
    return 1;
  }
  int64_t ax = x, ay = y, aw = width, ah = height;
  const Escher_PropertyEntry *rotation = findNumber(shape, Escher_Prop_rotation);
  // Relies on the rotation being stored already; set afterwards, it would not affect the anchor.
  if (rotation != nullptr && swapsSides(int32_t(rotation->number))) {
    // Turns the box a quarter around its own centre. A box at 0, 0 of 400 by 200 becomes one at
    // 100, -100 of 200 by 400, and both are centred on 200, 100.
    ax = int64_t(x) + width / 2 - height / 2;
    ay = int64_t(y) + height / 2 - width / 2;
    aw = height;
    ah = width;
  }
  relativeAnchor(builder->frames[builder->frameCount - 1], ax, ay, aw, ah, shape);
  return 1;
}

int Drawingml_setGraphicFramePosition(Drawingml_Escher *builder, int32_t x, int32_t y, int32_t width, int32_t height,
                                      BoundingBox *rectangle) {
  Escher_Shape *shape = current(builder);
  const Escher_Shape *parent = parentGroup(builder);
  // Works only inside a group, because the rectangle is derived from the parent's anchor.
  if (shape == nullptr || parent == nullptr || builder->frameCount == 0 || rectangle == nullptr) return 0;
  relativeAnchor(builder->frames[builder->frameCount - 1], x, y, width, height, shape);
  // Maps the frame's fraction back into the units of the parent's anchor: with parent x 65536 and
  // width 131072, a fraction of 32768 gives 131072.
  const int64_t left = parent->x + int64_t(shape->x) * parent->width / kOne;
  const int64_t top = parent->y + int64_t(shape->y) * parent->height / kOne;
  rectangle->x0 = int32_t(left);
  rectangle->y0 = int32_t(top);
  rectangle->x1 = int32_t(left + int64_t(parent->width) * shape->width / kOne);
  rectangle->y1 = int32_t(top + int64_t(parent->height) * shape->height / kOne);
  return 1;
}

// Carries a horizontal flip of the first, outermost group over to the current shape. It must run
// after the shape's position is set and before closeGroup clears that group's flip, and once per
// shape, since a second run would mirror it back.
int Drawingml_Escher_adjustGroupShapePosition(Drawingml_Escher *builder) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 0;
  const Escher_Shape &first = builder->drawing->shapes[0];
  if ((first.flags & Escher_ShapeFlag_Group) != 0 && (first.flags & Escher_ShapeFlag_FlipH) != 0) {
    // Mirrors within the frame: x 16384 and width 16384 give 65536 - 16384 - 16384 = 32768.
    shape->x = int32_t(int64_t(kOne) - shape->x - shape->width);
    shape->flags |= Escher_ShapeFlag_FlipH;
  }
  return 1;
}

int Drawingml_Escher_setShapeType(Drawingml_Escher *builder, uint32_t preset) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 0;
  // The type also decides which property a guide name refers to, so it is set before the
  // adjustments.
  shape->type = preset;
  return 1;
}

int Drawingml_Escher_setShapeTransformation(Drawingml_Escher *builder, int flipV, int flipH) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 0;
  // Flips are only added here; passing 0 does not clear one set earlier.
  if (flipV) shape->flags |= Escher_ShapeFlag_FlipV;
  if (flipH) shape->flags |= Escher_ShapeFlag_FlipH;
  const Escher_PropertyEntry *rotation = findNumber(shape, Escher_Prop_rotation);
  if (rotation != nullptr && (flipV || flipH)) {
    // Copied out first, because setNumber resets the entry that rotation points to.
    const int32_t r = int32_t(rotation->number);
    // A single flip reverses the sense of rotation, so 30 degrees becomes 330. Both flips together
    // subtract a full turn, so 30 becomes -330, the same angle. Each call converts again, so it
    // belongs once after the rotation is stored.
    const int32_t turned = flipV && flipH ? int32_t(int64_t(r) - kFullTurn) : int32_t(int64_t(kFullTurn) - r);
    if (!setNumber(shape, Escher_Prop_rotation, uint32_t(turned))) return 0;
  }
  return 1;
}

int Drawingml_Escher_setShapeAdjustment(Drawingml_Escher *builder, const char *guide, int32_t value) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 0;
  // Groups take no adjustments, and the call counts as a success so that the conversion goes on.
  if ((shape->flags & Escher_ShapeFlag_Group) != 0) return 1;
  const int32_t id = Escher_Metadata_name2propId(int32_t(shape->type), guide);
  // A guide name the shape type does not know is ignored without being reported as a failure.
  if (id >= Escher_Metadata_NoProperty) return 1;
  return setNumber(shape, uint32_t(id), uint32_t(value)) ? 1 : 0;
}

// ---- Properties ----

int Drawingml_Escher_addShapeProperty(Drawingml_Escher *builder, uint32_t id, uint32_t value) {
  // A missing entry is created and an existing one replaced, whatever kind of value it held.
  Escher_Shape *shape = current(builder);
  return shape != nullptr && setNumber(shape, id, value) ? 1 : 0;
}

int Drawingml_Escher_addShapeColor(Drawingml_Escher *builder, uint32_t id, const Edr_Style_Property *colour) {
  Escher_Shape *shape = current(builder);
  // The colour is copied, so the caller keeps and destroys its own.
  return shape != nullptr && colour != nullptr && setColour(shape, id, colour) ? 1 : 0;
}

const Escher_PropertyEntry *Drawingml_Escher_getShapeProperty(const Drawingml_Escher *builder, uint32_t id) {
  // The entry belongs to the shape, and a later property write may change or move it.
  return find(current(builder), id);
}

int Drawingml_Escher_setGroupShapeColor(Drawingml_Escher *builder) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 0;
  const Escher_Shape *parent = parentGroup(builder);
  const Escher_PropertyEntry *flags = findNumber(parent, Escher_Prop_fNoFillHitTest);
  // A group that states no fill has nothing to pass on, which is not an error.
  if (flags == nullptr) return 1;
  if (flags->number == Drawingml_Escher_NotFilled)
    return setNumber(shape, Escher_Prop_fNoFillHitTest, Drawingml_Escher_NotFilled) ? 1 : 0;
  // Entries found in the parent stay valid throughout, as only the child's table is written.
  const Escher_PropertyEntry *colour = find(parent, Escher_Prop_fillColor);
  if (colour != nullptr && colour->kind == Escher_PropKind_Style && colour->style != nullptr) {
    if (!setColour(shape, Escher_Prop_fillColor, colour->style) ||
        !setNumber(shape, Escher_Prop_fNoFillHitTest, Drawingml_Escher_Filled))
      return 0;
  }
  const Escher_PropertyEntry *type = findNumber(parent, Escher_Prop_fillType);
  // Types outside the range from DrmlLinear to DrmlRadial have no gradient to inherit, so the
  // colour above is all that is carried.
  if (type == nullptr || int32_t(type->number) < Escher_FillType_DrmlLinear ||
      int32_t(type->number) > Escher_FillType_DrmlRadial)
    return 1;
  const int32_t t = int32_t(type->number);
  // The general gradient settings are written first, then the details copied from the group.
  if (!setNumber(shape, Escher_Prop_fillType, uint32_t(t)) || !Drawingml_Escher_Gradient_create(builder)) return 0;
  const uint32_t carried[] = {Escher_Prop_fillToBottom, Escher_Prop_fillToRight};
  // Rectangular and radial fills take the group's focus and linear ones its angle; values the
  // group lacks are skipped.
  if (t == Escher_FillType_DrmlRectangle || t == Escher_FillType_DrmlRadial) {
    for (uint32_t id : carried)
      if (const Escher_PropertyEntry *v = findNumber(parent, id); v != nullptr && !setNumber(shape, id, v->number))
        return 0;
  } else if (t == Escher_FillType_DrmlLinear) {
    if (const Escher_PropertyEntry *v = findNumber(parent, Escher_Prop_fillAngle);
        v != nullptr && !setNumber(shape, Escher_Prop_fillAngle, v->number))
      return 0;
  }
  const Escher_PropertyArray *stops = findArray(parent, Escher_Prop_fillShadeColors);
  // The child gets its own copy of the stops, replacing any it already had.
  return stops == nullptr || copyArray(shape, Escher_Prop_fillShadeColors, stops) ? 1 : 0;
}

// ---- Gradients ----

int Drawingml_Escher_Gradient_create(Drawingml_Escher *builder) {
  Escher_Shape *shape = current(builder);
  // Also switches the fill on, overriding a NotFilled that an open geometry may have left.
  return shape != nullptr && setNumber(shape, Escher_Prop_fillShadePreset, 1) &&
                 setNumber(shape, Escher_Prop_fillFocus, 100) &&
                 setNumber(shape, Escher_Prop_fNoFillHitTest, Drawingml_Escher_Filled)
             ? 1
             : 0;
}

int Drawingml_Escher_Gradient_setStop(Drawingml_Escher *builder, uint32_t rgba, int32_t position) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 0;
  // Positions beyond 0 to 100 percent are pulled to the nearer end instead of being refused.
  if (position < 0) position = 0;
  if (position > kPercentScale) position = kPercentScale;
  // 50000 is half of the scale and gives 32768.
  const int32_t at = FixedMath_divRounded(position, kPercentScale);
  // After every stop not beyond it: sorted, and equal positions in their order of arrival.
  int32_t index = 0;
  if (const Escher_PropertyArray *stops = findArray(shape, Escher_Prop_fillShadeColors); stops != nullptr) {
    // A full list refuses further stops and keeps those it has.
    if (stops->count >= Drawingml_Escher_MaxGradientStops) return 0;
    const uint8_t *elements = Escher_PropertyArray_elements(stops);
    while (index < stops->count && getLe32(elements + size_t(index) * kStopBytes + 4) <= at) index++;
  }
  // With stops at 0, 32768 and 65536, a new one at 32768 goes to index 2, after its equal.
  uint8_t *stop = insertElement(shape, Escher_Prop_fillShadeColors, int32_t(kStopBytes), int32_t(kStopBytes), index);
  if (stop == nullptr) return 0;
  putLe32(stop, rgba);
  putLe32(stop + 4, uint32_t(at));
  return 1;
}

int Drawingml_Escher_Gradient_setLinearFill(Drawingml_Escher *builder, int32_t angle) {
  Escher_Shape *shape = current(builder);
  return shape != nullptr && setNumber(shape, Escher_Prop_fillType, uint32_t(Escher_FillType_DrmlLinear)) &&
                 setNumber(shape, Escher_Prop_fillAngle, uint32_t(FixedMath_divRounded(angle, kAngleUnit)))
             ? 1
             : 0;
}

int Drawingml_Escher_Gradient_setShapeFill(Drawingml_Escher *builder) {
  Escher_Shape *shape = current(builder);
  return shape != nullptr && setNumber(shape, Escher_Prop_fillType, uint32_t(Escher_FillType_DrmlShape)) ? 1 : 0;
}

int Drawingml_Escher_Gradient_setRectFill(Drawingml_Escher *builder, int32_t bottom, int32_t top, int32_t left,
                                          int32_t right) {
  return pathFill(builder, Escher_FillType_DrmlRectangle, bottom, top, left, right);
}

int Drawingml_Escher_Gradient_setRadialFill(Drawingml_Escher *builder, int32_t bottom, int32_t top, int32_t left,
                                            int32_t right) {
  return pathFill(builder, Escher_FillType_DrmlRadial, bottom, top, left, right);
}

long Drawingml_Escher_getGradient(Escher_GradientDesc **description, const Drawingml_Escher *builder) {
  if (description == nullptr) return 16;
  *description = nullptr;
  // A null argument gives 16, with the description left null where there is one to set.
  if (builder == nullptr) return 16;
  return Escher_getGradient(description, builder->drawing);
}

// ---- Freeforms ----

int Drawingml_Escher_FreeForm_setGeometry(Drawingml_Escher *builder, int32_t w, int32_t h) {
  // Refuses a space with no size in either direction, which would make the freeform look unset to
  // later calls.
  if (current(builder) == nullptr || (w == 0 && h == 0)) return 0;
  builder->pathWidth = w;
  builder->pathHeight = h;
  return 1;
}

int Drawingml_Escher_FreeForm_moveTo(Drawingml_Escher *builder, int32_t x, int32_t y) {
  Escher_Shape *shape = freeform(builder);
  // The segment goes in before its vertex, and the two arrays must stay in step: a move or a line
  // accounts for one vertex.
  return shape != nullptr && addSegment(shape, kSegmentMove) && addVertex(builder, shape, x, y) ? 1 : 0;
}

int Drawingml_Escher_FreeForm_lineTo(Drawingml_Escher *builder, int32_t x, int32_t y) {
  Escher_Shape *shape = freeform(builder);
  return shape != nullptr && addSegment(shape, kSegmentLine) && addVertex(builder, shape, x, y) ? 1 : 0;
}

int Drawingml_Escher_FreeForm_bezierTo(Drawingml_Escher *builder, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t x3, int32_t y3) {
  Escher_Shape *shape = freeform(builder);
  // One curve segment goes with three vertices: the two control points, then the end point.
  return shape != nullptr && addSegment(shape, kSegmentCurve) && addVertex(builder, shape, x1, y1) &&
                 addVertex(builder, shape, x2, y2) && addVertex(builder, shape, x3, y3)
             ? 1
             : 0;
}

int Drawingml_Escher_FreeForm_close(Drawingml_Escher *builder) {
  Escher_Shape *shape = freeform(builder);
  // Closing makes the outline an area, so the fill is switched on here; the close segment adds no
  // vertex.
  return shape != nullptr && setNumber(shape, Escher_Prop_fNoFillHitTest, Drawingml_Escher_Filled) &&
                 addSegment(shape, kSegmentClose)
             ? 1
             : 0;
}

int Drawingml_Escher_FreeForm_end(Drawingml_Escher *builder) {
  Escher_Shape *shape = freeform(builder);
  // Marks the end of the segment list and touches neither vertices nor fill.
  return shape != nullptr && addSegment(shape, kSegmentEnd) ? 1 : 0;
}

// ---- Text and pictures ----

long Drawingml_Escher_setShapeText(Drawingml_Escher *builder, const Drawingml_Theme *theme, int32_t pageNumber,
                                   const NodeMngr_Node *body, uint32_t style0, uint32_t style1, uint32_t style2) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr) return 32769;
  // The record keeps plain pointers to body and theme, so both must outlive the shape's use of it.
  auto *text = static_cast<Drawingml_Escher_Text *>(Pal_Mem_malloc(sizeof(Drawingml_Escher_Text)));
  if (text == nullptr) return 1;
  *text = Drawingml_Escher_Text{Drawingml_Escher_TextKind, body, pageNumber, {style0, style1, style2}, theme};
  // An earlier text record is released first, since a shape holds only one.
  Pal_Mem_free(shape->clientTextbox.data);
  shape->clientTextbox.data = reinterpret_cast<uint8_t *>(text);
  shape->clientTextbox.length = sizeof(Drawingml_Escher_Text);
  return 0;
}

int Drawingml_Escher_setBlipFill(Drawingml_Escher *builder, const char16_t *url) {
  Escher_Shape *shape = current(builder);
  if (shape == nullptr || url == nullptr) return 0;
  // The first picture wins: a shape that already has one keeps it and the call still succeeds.
  if (findNumber(shape, Escher_Prop_pib) != nullptr) return 1;
  // A URL met before is reused without reading it again: finding it at index 4 means picture 5.
  for (int32_t i = 0; i < builder->urlCount; ++i)
    if (builder->urls[i] != nullptr && ustrcmp(builder->urls[i], url) == 0)
      return setNumber(shape, Escher_Prop_pib, uint32_t(i + 1)) ? 1 : 0;
  if (!readPicture(builder, url)) return 0;
  // The dictionary follows the picture table: its entry i is picture i + 1, and pictures stored apart from
  // a URL leave their entries empty.
  const int32_t count = builder->reader->blipCount;
  char16_t *copy = ustrdup(url);
  // The dictionary is extended only when the copy succeeded and the picture table is ahead of it.
  auto *grown = copy != nullptr && count > builder->urlCount
                    ? static_cast<char16_t **>(Pal_Mem_realloc(builder->urls, size_t(count) * sizeof(char16_t *)))
                    : nullptr;
  if (grown == nullptr) {
    // The picture stands; only its sharing is lost.
    Pal_Mem_free(copy);
    return 1;
  }
  builder->urls = grown;
  while (builder->urlCount < count - 1) builder->urls[builder->urlCount++] = nullptr;
  // With 5 pictures and 2 entries, indexes 2 and 3 are filled with null and the URL lands at 4,
  // matching picture 5.
  builder->urls[builder->urlCount++] = copy;
  return 1;
}

// Takes ownership of image and data in every outcome; on failure both are released here, so
// callers must not free them.
int Drawingml_Escher_setBlip(Drawingml_Escher *builder, Image *image, uint8_t *data, size_t size, int32_t kind) {
  Escher_Shape *shape = current(builder);
  // Kind Other is kept as raw bytes and needs data, while the remaining kinds need a decoded
  // image.
  const bool usable = kind == Escher_BlipKind_Other ? data != nullptr && size != 0 : image != nullptr;
  if (shape == nullptr || !usable) {
    if (image != nullptr) Image_destroy(image);
    Pal_Mem_free(data);
    return 0;
  }
  Escher *r = builder->reader;
  if (findNumber(shape, Escher_Prop_pib) == nullptr) {
    auto *grown = static_cast<Escher_BStoreEntry *>(
        Pal_Mem_realloc(r->blips, (size_t(r->blipCount) + 1) * sizeof(Escher_BStoreEntry)));
    if (grown == nullptr || !setNumber(shape, Escher_Prop_pib, uint32_t(r->blipCount + 1))) {
      // The block may have moved even though the property failed, so the new address must be kept.
      if (grown != nullptr) r->blips = grown;
      if (image != nullptr) Image_destroy(image);
      Pal_Mem_free(data);
      return 0;
    }
    r->blips = grown;
    r->blips[r->blipCount] = Escher_BStoreEntry{};
    Escher_stream_none(&r->blips[r->blipCount].stream);
    // Counted only after the entry is initialised; the shape's picture number was formed from the
    // old count plus 1, so it names this entry.
    r->blipCount++;
    r->blipCapacity = r->blipCount;
  }
  Escher_BStoreEntry *entry = &r->blips[r->blipCount - 1];
  if (entry->image != nullptr) Image_destroy(entry->image);
  Pal_Mem_free(entry->data);
  entry->kind = kind;
  entry->released = 0;
  if (kind == Escher_BlipKind_Other) {
    entry->image = nullptr;
    // The entry now owns the bytes.
    entry->data = data;
    entry->dataLength = size;
    entry->size = int64_t(size);
  } else {
    // A decoded picture needs no bytes of its own.
    Pal_Mem_free(data);
    entry->image = image;
    entry->data = nullptr;
    entry->dataLength = 0;
    entry->size = 1;
  }
  return 1;
}

// ---- Emission ----

long Drawingml_Escher_emitDrawing(Drawingml_Escher *builder, Edr *document, Edr_Object *group) {
  if (builder == nullptr || builder->drawing == nullptr || builder->drawing->shapeCount <= 0) return 0;
  const Escher_Shape &first = builder->drawing->shapes[0];
  // A shape without width or height is normally skipped, but the listed types are exempt: a
  // horizontal line, for instance, has no height.
  bool drawn = first.width > 0 && first.height > 0;
  for (uint32_t type : kAlwaysEmitted) drawn = drawn || first.type == type;
  long err = 0;
  if (drawn) {
    // The first shape is the root of the drawing, and its own anchor serves as the rectangle for
    // emission.
    const Escher_Rect rect{first.x, first.y, first.width, first.height};
    builder->reader->document = document;
    err = Escher_emitShape(document, group, builder->reader, builder->drawing, 0, &rect, 0);
  }
  // Done even when nothing was drawn or emission failed, so the next drawing starts empty.
  Drawingml_Escher_resetDrawing(builder);
  return err;
}

void Drawingml_Escher_resetDrawing(Drawingml_Escher *builder) {
  if (builder == nullptr) return;
  // Discards the shapes and the path space only. Pictures and URLs stay, so the next drawing can
  // share them, and open group frames are not closed here.
  Escher_Drawing_destroy(builder->drawing);
  // If this allocation fails the drawing is null, which current treats as having no shape.
  builder->drawing = static_cast<Escher_Drawing *>(Pal_Mem_calloc(1, sizeof(Escher_Drawing)));
  builder->pathWidth = builder->pathHeight = 0;
}
