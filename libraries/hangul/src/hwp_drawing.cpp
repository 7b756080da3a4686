// HWP drawing objects and equations: the "gso " control with its caption and its tree of shape components,
// pictures and OLE objects, read into the object-properties record and built through the containers, the
// shape builder and the picture content; and the "eqed" control drawn through the equation renderer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "equation/RenderEquation.h"
#include "hangul/builder.h"
#include "hangul/docinfo.h"
#include "hangul/drawing.h"
#include "hangul/import.h"
#include "hangul/records.h"
#include "hangul/section.h"
#include "hangul/tables.h"
#include "hangul/text.h"
#include "hangul_internal.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "wasp/types.h"

namespace {

// Reads drawing and equation controls out of a stream of levelled records and builds them into the
// document. For a drawing, one object-properties record is filled step by step as the child
// records are walked, and the containers, shapes and pictures are made from whatever it holds at
// that moment, so the order of the steps matters. A stack of container handles mirrors the record
// levels. An equation takes a shorter path: its script is copied, converted to UTF-8 and drawn
// inside a container that is removed again if drawing fails. Lengths and counts taken from records
// are checked against the record size before the bytes are used.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t le32s(const uint8_t *p) { return static_cast<int32_t>(hangulLe32(p)); }
// Collects the bytes from the highest down, so the result does not depend on the machine's byte
// order. The copy moves the bit pattern into the double without converting its value.
double le64f(const uint8_t *p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; i--) bits = bits << 8 | p[i];
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The body points at the record's bytes and is not a copy, so the buffer must outlive the record.
// The fields mean something only after recordAt has returned true.
struct Record {
  Hangul_BlockInfo info{};
  const uint8_t *next = nullptr;  // the record after this one
};

// The record at p, which must lie whole before end.
bool recordAt(const uint8_t *p, const uint8_t *end, Record *r) {
  // Reaching the end is the normal way for a walk over records to stop, so it gives false and no
  // error.
  if (p == nullptr || p >= end) return false;
  if (Hangul_Veneer_getBlockInfoIn(&r->info, p, static_cast<uint32_t>(end - p)) != 0) return false;
  r->next = r->info.body + r->info.size;
  return true;
}

// These kinds carry line and fill data straight after their element data, which
// getObjectProperties reads on the strength of this test.
bool isDrawnShape(uint32_t id) {
  return id == Hangul_Shape_Arc || id == Hangul_Shape_Connector || id == Hangul_Shape_Curve ||
         id == Hangul_Shape_Ellipse || id == Hangul_Shape_Line || id == Hangul_Shape_Polygon ||
         id == Hangul_Shape_Rectangle;
}

// Six doubles, 48 bytes, stored row by row: the translation is the third number of each row, which
// is why e is read before c.
void readMatrix(const uint8_t *p, Hangul_Matrix *m) {
  m->a = le64f(p);
  m->b = le64f(p + 8);
  m->e = le64f(p + 16);
  m->c = le64f(p + 24);
  m->d = le64f(p + 32);
  m->f = le64f(p + 40);
}

// m × n: n applied first.
Hangul_Matrix multiply(const Hangul_Matrix &m, const Hangul_Matrix &n) {
  // The third row is taken as 0 0 1. If m scales by 2 and n moves by 10, the new e is 2 × 10 = 20:
  // the move is scaled as well.
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.a * n.e + m.b * n.f + m.e,
          m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d, m.c * n.e + m.d * n.f + m.f};
}

// Sixteen fraction bits, so 1.5 becomes 98304. A NaN becomes 0, and the clamp comes before the
// cast because casting a double outside the integer's range is undefined.
int32_t fixed(double v) {
  const double x = v * 65536.0;
  if (!(x == x)) return 0;
  return clamp32(static_cast<int64_t>(std::clamp(x, -2147483648.0, 2147483647.0)));
}

// Same guards as fixed, for a translation in record units that becomes a length.
int32_t unitsFrom(double v) {
  if (!(v == v)) return 0;
  return Hangul_Edr_unitsToLength(clamp32(static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0))));
}

// Frees what one component owns and clears the pointers. The same record is reused for each
// component, so this runs before the next one is read as well as at the end.
void freeComponent(Hangul_ObjectProperties *o) {
  Pal_Mem_free(o->element.pairs);
  o->element.pairs = nullptr;
  o->element.pairCount = 0;
  Pal_Mem_free(o->fill.gradient.positions);
  Pal_Mem_free(o->fill.gradient.colours);
  o->fill.gradient = {};
}

// The caption's placement from its list header.
void placeCaption(Hangul_ObjectProperties *o, const Hangul_BlockInfo &header) {
  // A shorter header leaves the caption fields as they were, so the object gets no caption room.
  if (header.size < 18) return;
  // Only the low two bits choose the side: 0 left, 1 right, 2 above and 3 below.
  const uint32_t side = hangulLe32(header.body + 8) & 3;
  const int64_t c = hangulLe32(header.body + 12), g = le16(header.body + 16);
  const int64_t w = o->common.width, h = o->common.height;
  int32_t *box = o->captionBox;
  switch (side) {
    case 0:
      // A caption 8504 wide with a gap of 850 takes 9354 units on the left. The sum is kept in
      // units for the origin and as a length for the container size.
      o->captionSpaceLeft = static_cast<uint32_t>(std::min<int64_t>(c + g, UINT32_MAX));
      o->captionLeftLength = Hangul_Edr_unitsToLength(clamp32(c + g));
      box[0] = 0, box[1] = 0, box[2] = clamp32(c), box[3] = clamp32(h);
      break;
    case 1:
      o->captionRightLength = Hangul_Edr_unitsToLength(clamp32(c + g));
      // The caption starts after the object and the gap, and the object's own origin does not
      // move.
      box[0] = clamp32(w + g), box[1] = 0, box[2] = clamp32(c), box[3] = clamp32(h);
      break;
    case 2:
      // The header gives no height that is used here, so a fixed caption height stands in for it.
      // The object moves down by that height and the gap.
      o->captionSpaceAbove = static_cast<uint32_t>(g + Hangul_CaptionHeight);
      o->captionExtraHeight = clamp32(int64_t{Hangul_Edr_unitsToLength(clamp32(g))} + Hangul_CaptionHeightLength);
      box[0] = 0, box[1] = 0, box[2] = clamp32(w), box[3] = Hangul_CaptionHeight;
      break;
    default:
      o->captionExtraHeight = clamp32(int64_t{Hangul_Edr_unitsToLength(clamp32(g))} + Hangul_CaptionHeightLength);
      // A caption below needs extra height but leaves the origin alone, so captionSpaceAbove is
      // not set.
      box[0] = 0, box[1] = clamp32(g + h), box[2] = clamp32(w), box[3] = Hangul_CaptionHeight;
      break;
  }
  // The image-parent rule adds these to its size and the object group takes the origin, so the
  // caption must be placed before either is made.
  o->extraWidth = clamp32(int64_t{o->captionLeftLength} + o->captionRightLength);
  o->extraHeight = o->captionExtraHeight;
  o->originX = clamp32(o->captionSpaceLeft);
  o->originY = clamp32(o->captionSpaceAbove);
}

// The containers of one object, the object group at the bottom.
class ContainerStack {
 public:
  explicit ContainerStack(Edr *document) : document_(document) {}
  // Gives up the handles only; the groups themselves stay in the document.
  ~ContainerStack() {
    for (Edr_Object *g : groups_) Edr_Obj_releaseHandle(document_, g);
  }
  // Takes over the handle, which the caller must not release afterwards.
  void push(Edr_Object *g) { groups_.push_back(g); }
  // Needs at least one group. Hangul_Image_parse pushes the object group before anything asks for
  // the current one.
  Edr_Object *current() const { return groups_.back(); }
  // Climbs n levels, never below the object group.
  void climb(int64_t n) {
    for (; n > 0 && groups_.size() > 1; n--) {
      Edr_Obj_releaseHandle(document_, groups_.back());
      groups_.pop_back();
    }
  }

 private:
  Edr *document_;
  std::vector<Edr_Object *> groups_;
};

// Adds the container below the given parent, or below the current top of the stack when there is
// none, and makes it the new top. On an error the stack is unchanged.
long addContainer(Edr *document, ContainerStack &stack, const Hangul_ShapeComponent *component, int place,
                  Edr_Object *parent = nullptr) {
  Edr_Object *g = nullptr;
  long err = Hangul_Edr_addShapeContainer(document, parent != nullptr ? parent : stack.current(), component, &g, place);
  if (err == 0) stack.push(g);
  return err;
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------------------------

long Hangul_readObjectCommon(const uint8_t *b, uint32_t size, Hangul_ObjectProperties *o) {
  // Forty bytes reach to the end of the instance id; the page-break field and the description
  // after it are optional.
  if (size < 40) return Hangul_Err_Malformed;
  Hangul_ObjectCommon &c = o->common;
  c.ctrlId = hangulLe32(b);
  c.attributes = hangulLe32(b + 4);
  c.verticalOffset = le32s(b + 8);
  c.horizontalOffset = le32s(b + 12);
  c.width = hangulLe32(b + 16);
  c.height = hangulLe32(b + 20);
  c.zOrder = le32s(b + 24);
  // Outer margins are signed 16-bit values, so the cast keeps a negative margin negative.
  for (int i = 0; i < 4; i++) c.outerMargins[i] = static_cast<int16_t>(le16(b + 28 + 2 * i));
  c.instanceId = hangulLe32(b + 36);
  if (size >= 44) c.preventPageBreak = le32s(b + 40);
  if (size >= 47) {
    const uint32_t n = le16(b + 44);
    // The description only when the body holds it whole.
    if (n != 0 && uint64_t{n} * 2 <= size - 46) {
      // One unit more than the recorded length, for the closing zero, which the record does not
      // supply.
      auto *d = static_cast<char16_t *>(Pal_Mem_malloc((n + 1u) * sizeof(char16_t)));
      if (d == nullptr) return Hangul_Err_NoMemory;
      for (uint32_t i = 0; i < n; i++) d[i] = static_cast<char16_t>(le16(b + 46 + 2 * i));
      d[n] = 0;
      // The old description is freed only once the new one is complete. The record must therefore
      // start out zeroed, or this would free a stray pointer.
      Pal_Mem_free(c.description);
      c.description = d;
      c.descriptionLength = n;
    }
  }
  return 0;
}

long readObjectElement(const uint8_t *p, uint32_t size, Hangul_ShapeComponent *e, uint32_t *used) {
  *used = 0;
  if (size < Hangul_ElementFixedSize + Hangul_MatrixSize) return Hangul_Err_Malformed;
  e->ctrlId = hangulLe32(p);
  // Negative offsets are raised to 0, as is the translation in the combined matrix.
  e->xOffset = std::max(0, le32s(p + 4));
  e->yOffset = std::max(0, le32s(p + 8));
  e->groupLevel = le16(p + 12);
  e->version = le16(p + 14);
  e->initialWidth = hangulLe32(p + 16);
  e->initialHeight = hangulLe32(p + 20);
  e->currentWidth = hangulLe32(p + 24);
  e->currentHeight = hangulLe32(p + 28);
  e->flip = hangulLe32(p + 32) & 3;
  e->rotation = static_cast<int16_t>(le16(p + 36));
  e->rotationCentreX = le32s(p + 38);
  e->rotationCentreY = le32s(p + 42);
  e->pairCount = le16(p + 46);
  // The pair count comes from the record: the body must hold every pair.
  const uint64_t need = Hangul_ElementFixedSize + Hangul_MatrixSize + uint64_t{e->pairCount} * 2 * Hangul_MatrixSize;
  // One matrix at byte 48 is followed by pairs of 96 bytes each from byte 96, so two pairs end at
  // byte 288.
  if (need > size) {
    // Cleared so that the count never promises pairs that were not read.
    e->pairCount = 0;
    return Hangul_Err_Malformed;
  }
  readMatrix(p + 48, &e->translation);
  Pal_Mem_free(e->pairs);
  e->pairs = nullptr;
  if (e->pairCount != 0) {
    e->pairs = static_cast<Hangul_MatrixPair *>(Pal_Mem_malloc(e->pairCount * sizeof(Hangul_MatrixPair)));
    if (e->pairs == nullptr) {
      e->pairCount = 0;
      return Hangul_Err_NoMemory;
    }
    for (uint32_t i = 0; i < e->pairCount; i++) {
      // Within a pair the scale comes first and the rotation 48 bytes later.
      readMatrix(p + 96 + i * 96, &e->pairs[i].scale);
      readMatrix(p + 96 + i * 96 + 48, &e->pairs[i].rotation);
    }
  }
  // Has to wait until the translation and all the pairs are in place.
  Hangul_Shape_combineRenderingInfoMatrices(e);
  if (e->rotation == 0) {
    // For an unrotated component, twice the centre should match the current size. A difference of
    // more than 2 makes the centre win: centre 5000 with width 9000 gives 10000, while 10001 is
    // kept. A negative centre is ignored.
    const int64_t w2 = int64_t{e->rotationCentreX} * 2, h2 = int64_t{e->rotationCentreY} * 2;
    if (w2 >= 0 && std::llabs(int64_t{e->currentWidth} - w2) > 2) e->currentWidth = static_cast<uint32_t>(std::min<int64_t>(w2, UINT32_MAX));
    if (h2 >= 0 && std::llabs(int64_t{e->currentHeight} - h2) > 2) e->currentHeight = static_cast<uint32_t>(std::min<int64_t>(h2, UINT32_MAX));
  }
  *used = static_cast<uint32_t>(need);
  return 0;
}

// Folds the translation and the pairs into one transform: a point is translated first, then scaled
// and rotated by pair 0, then by pair 1, and so on.
void Hangul_Shape_combineRenderingInfoMatrices(Hangul_ShapeComponent *e) {
  Hangul_Matrix m{1, 0, 0, 0, 1, 0};
  // Runs from the last pair to the first because multiply applies its right-hand matrix first.
  // Reversing the loop would change the result whenever the steps do not commute.
  for (uint32_t i = e->pairCount; i-- > 0;) {
    m = multiply(m, e->pairs[i].rotation);
    m = multiply(m, e->pairs[i].scale);
  }
  m = multiply(m, e->translation);
  // The first four entries are fixed-point factors and the last two are lengths.
  // Hangul_Edr_addShapeContainer tests entries 1 and 2 for turning and takes the position from 4
  // and 5.
  e->transform[0] = fixed(m.a);
  e->transform[1] = fixed(m.b);
  e->transform[2] = fixed(m.c);
  e->transform[3] = fixed(m.d);
  e->transform[4] = std::max(0, unitsFrom(m.e));
  e->transform[5] = std::max(0, unitsFrom(m.f));
}

long readBorderLineInfo(const uint8_t *b, uint32_t size, Hangul_ShapeLine *line) {
  if (size < Hangul_LineInfoSize) return Hangul_Err_Malformed;
  line->colour = hangulLe32(b);
  const int16_t width = static_cast<int16_t>(le16(b + 4));
  // Thin lines from 1 up to the minimum are raised to it. Zero and negative widths pass through,
  // and a negative one is stored as its unsigned 16-bit pattern.
  line->width = static_cast<uint16_t>(width >= 1 && width < Hangul_MinLineWidth ? Hangul_MinLineWidth : width);
  line->attributes = hangulLe32(b + 8);
  line->outline = b[12];
  return 0;
}

long getObjectProperties(const uint8_t *b, uint32_t size, Hangul_ObjectProperties *o, uint32_t depth, uint32_t *used) {
  *used = 0;
  // At the top level the element data starts at byte 8, in nested components at byte 4.
  uint32_t at = depth == 0 ? 8 : 4;
  if (size < at) return Hangul_Err_Malformed;
  o->componentId = hangulLe32(b);
  // Drops the previous component's matrices and gradient before they are overwritten, which would
  // leak them.
  freeComponent(o);
  uint32_t n = 0;
  long err = readObjectElement(b + at, size - at, &o->element, &n);
  if (err != 0) return err;
  at += n;
  // The containers already place a single object, so its own offset and translation are cleared to
  // avoid moving it twice. A group keeps them.
  if (depth == 0 && o->componentId != Hangul_Shape_Container) {
    o->element.xOffset = o->element.yOffset = 0;
    o->element.transform[4] = o->element.transform[5] = 0;
  }
  // Hangul_Edr_addShapeContainer adds these to a component's position, so they are set again for
  // each component.
  o->element.extraOffsetY = o->captionSpaceAbove;
  o->element.extraOffsetX = o->captionSpaceLeft;
  if (isDrawnShape(o->componentId)) {
    if ((err = readBorderLineInfo(b + at, size - at, &o->line)) != 0) return err;
    at += Hangul_LineInfoSize;
    Hangul_BorderFill fill{};
    uint32_t taken = 0;
    err = readFill(b + at, size - at, &fill, &taken);
    // The fill is copied before the error is checked. Gradient arrays allocated by a read that
    // then failed thus belong to the record and are freed with it.
    o->fill.kinds = fill.fillKinds;
    o->fill.backgroundColour = fill.fillColour;
    o->fill.patternColour = fill.patternColour;
    o->fill.patternKind = fill.patternKind;
    o->fill.gradient = fill.gradient;
    if (err != 0) return err;
    at += taken;
  }
  *used = at;
  return 0;
}

long readPictureProps(const uint8_t *b, uint32_t size, Hangul_PictureProps *p) {
  // Seventy-three bytes reach to the end of the binary data id; the later fields are read only as
  // far as the record goes.
  if (size < 73) return Hangul_Err_Malformed;
  *p = {};
  p->borderColour = hangulLe32(b);
  p->borderWidth = le32s(b + 4);
  p->borderAttributes = hangulLe32(b + 8);
  for (int i = 0; i < 8; i++) p->corners[i] = le32s(b + 12 + 4 * i);
  for (int i = 0; i < 4; i++) p->crop[i] = le32s(b + 44 + 4 * i);
  for (int i = 0; i < 4; i++) p->innerMargins[i] = le16(b + 60 + 2 * i);
  p->brightness = static_cast<int8_t>(b[68]);
  p->contrast = static_cast<int8_t>(b[69]);
  p->effect = b[70];
  p->binDataId = le16(b + 71);
  if (size >= 74) p->borderTransparency = b[73];
  if (size >= 78) p->instanceId = hangulLe32(b + 74);
  if (size >= 82) {
    p->effects = hangulLe32(b + 78);
    // A value equal to the drawing control's id is not taken as effect flags, and is set to 0
    // below.
    if (p->effects != Hangul_Ctrl_Gso) {
      const uint32_t f = p->effects;
      // Each of the low four flags announces a block of 52, 16, 4 or 56 bytes, which is skipped.
      // Flags of 5 give 82 + 52 + 4 = 138, so the stored size needs a record of at least 146
      // bytes.
      const uint64_t at = 82 + 52 * (f & 1) + 16 * (f >> 1 & 1) + 4 * (f >> 2 & 1) + 56 * (f >> 3 & 1);
      if (at + 8 <= size) {
        p->storedWidth = hangulLe32(b + at);
        p->storedHeight = hangulLe32(b + at + 4);
      }
    } else {
      p->effects = 0;
    }
  }
  return 0;
}

// Gives the full picture size that a crop is measured against. The stored size counts only when
// both parts are nonzero; then come the corners, and a zero difference falls back to the object's
// size on that axis alone.
void Hangul_Picture_getExtent(const Hangul_ObjectProperties *o, int64_t *width, int64_t *height) {
  const Hangul_PictureProps &p = o->picture;
  if (p.storedWidth != 0 && p.storedHeight != 0) {
    *width = p.storedWidth;
    *height = p.storedHeight;
    return;
  }
  *width = int64_t{p.corners[4]} - p.corners[0];
  *height = int64_t{p.corners[5]} - p.corners[1];
  if (*width == 0) *width = o->common.width;
  if (*height == 0) *height = o->common.height;
}

void Hangul_Picture_computeCrop(Hangul_ObjectProperties *o) {
  const Hangul_PictureProps &p = o->picture;
  // Copied out first, because the crop in the same record is overwritten below.
  const int64_t left = p.crop[0], top = p.crop[1], right = p.crop[2], bottom = p.crop[3];
  const int64_t cw = right - left, ch = bottom - top;
  int64_t fw = 0, fh = 0;
  Hangul_Picture_getExtent(o, &fw, &fh);
  // A crop of no width or height is no crop.
  if (cw <= 0 || ch <= 0 || fw <= 0 || fh <= 0) return;
  const int64_t ow = o->common.width, oh = o->common.height;
  // Applies only if the crop is smaller than the picture in some direction and the object is too;
  // otherwise there is nothing to scale.
  if (!((cw < fw || ch < fh) && (ow < fw || oh < fh))) return;
  // The cropped part is shown at the object's size. A crop from 1000 to 3000 of a width of 4000,
  // shown 1000 wide, has a scale of 0.5, which puts the edges at 500 and 1500 of 2000.
  const double sx = static_cast<double>(ow) / static_cast<double>(cw), sy = static_cast<double>(oh) / static_cast<double>(ch);
  const double l = left * sx, t = top * sy, r = right * sx, bt = bottom * sy, w = fw * sx, h = fh * sy;
  // Replaces the stored edges with scaled ones, so a second call on the same record would scale
  // them again.
  o->picture.crop[0] = clamp32(static_cast<int64_t>(l));
  o->picture.crop[1] = clamp32(static_cast<int64_t>(t));
  o->picture.crop[2] = clamp32(static_cast<int64_t>(r));
  o->picture.crop[3] = clamp32(static_cast<int64_t>(bt));
  auto fraction = [](double part, double whole) {
    const double f = part / whole * 65536.0;
    return f <= 0 ? 0 : clamp32(static_cast<int64_t>(std::min(f, 2147483647.0)));
  };
  // In the example above the left share is 500 / 2000, or 16384, and the right share is the same,
  // measured from the far edge. An edge on or outside the picture's border gives 0.
  o->crop[0] = l > 0 && l < w ? fraction(l, w) : 0;
  o->crop[1] = t > 0 && t < h ? fraction(t, h) : 0;
  o->crop[2] = r > 0 && r < w ? fraction(w - r, w) : 0;
  o->crop[3] = bt > 0 && bt < h ? fraction(h - bt, h) : 0;
}

// ---- Building -----------------------------------------------------------------------------------------------

long addImage(Edr_Object *container, Hangul_DocInfo *info, Hangul_ObjectProperties *o) {
  if (container == nullptr || info == nullptr || o == nullptr) return Hangul_Err_BadArgument;
  const uint32_t id = o->binDataId;
  // Ids count from 1. Zero, or an id past the table, leaves the object without a picture but is no
  // error, so the rest of the drawing is still built.
  if (id == 0 || id > info->tables.binDataCount) return 0;
  Edr *document = info->document;
  uint32_t name = 0;
  long err = Hangul_Edr_Image_createStyleRule(document, &info->pageDef, info->sheet, nullptr, &name, o);
  Edr_Object *group = nullptr;
  // Must follow the rule, since the group is made with its name.
  if (err == 0) err = Hangul_Edr_createGroup(document, container, &group, Hangul_Group_Image, name);
  if (err == 0)
    err = Hangul_Edr_Image_addImageData(document, info->sheet, group, o, &info->tables.binData[id - 1], info->file,
                                        info->compressed);
  // The group stays attached to its container after the handle is gone.
  if (group != nullptr) Edr_Obj_releaseHandle(document, group);
  return err;
}

// Frees everything the record owns and resets it, so a second call finds only null pointers.
void Hangul_Util_freeImageProperty(Hangul_ObjectProperties *o) {
  if (o == nullptr) return;
  Pal_Mem_free(o->common.description);
  freeComponent(o);
  Pal_Mem_free(o->points);
  *o = {};
}

// Reads one drawing control and the records below it. It makes the image-parent container and the
// object group first, then walks the child records, nesting containers by level, until a record at
// the control's own level or the first error.
long Hangul_Image_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t level,
                        Hangul_DocInfo *info) {
  if (paragraph == nullptr || info == nullptr || info->document == nullptr) return Hangul_Err_BadArgument;
  Record header;
  if (!recordAt(control, end, &header) || header.info.tag != Hangul_Tag_CtrlHeader || header.info.level != level)
    return Hangul_Err_BadArgument;
  // An empty header counts as damaged data, while a header of another control counts as a wrong
  // call.
  if (header.info.size == 0) return Hangul_Err_Malformed;
  if (header.info.size < 4 || hangulLe32(header.info.body) != Hangul_Ctrl_Gso) return Hangul_Err_BadArgument;
  Edr *document = info->document;
  const bool textMode = Edr_isTextOutputEnabled(document) != 0;
  Hangul_ObjectProperties o{};
  // Frees the record's allocations on each return, including the early ones.
  struct Free {
    Hangul_ObjectProperties *o;
    ~Free() { Hangul_Util_freeImageProperty(o); }
  } freeLater{&o};
  long err = Hangul_readObjectCommon(header.info.body, header.info.size, &o);
  if (err != 0) return err;
  Record next;
  // Looks ahead for a caption directly below the control, since its room must be known before the
  // containers are sized. The loop meets the same record again and reads its text.
  if (recordAt(header.next, end, &next) && next.info.tag == Hangul_Tag_ListHeader && next.info.level == level + 1)
    placeCaption(&o, next.info);

  Edr_Object *parent = nullptr, *objectGroup = nullptr;
  err = Hangul_Edr_addImageParentContainer(document, paragraph, &info->pageDef, info->sheet, &o, &parent);
  if (err == 0) err = Hangul_Edr_addGsoGroup(document, parent, nullptr, info->sheet, &o, &objectGroup);
  ContainerStack stack(document);
  // Set up before the error check, so the parent's handle is released even when the object group
  // could not be made.
  struct Parent {
    Edr *d;
    Edr_Object *g;
    ~Parent() {
      if (g != nullptr) Edr_Obj_releaseHandle(d, g);
    }
  } parentHolder{document, parent};
  if (err != 0) return err;
  stack.push(objectGroup);

  // Starts below any real depth, so the first record never climbs.
  int64_t lastDepth = -1;
  const uint8_t *p = header.next;
  Record r;
  while (err == 0 && recordAt(p, end, &r) && r.info.level > level) {
    // Depth 0 is directly below the control.
    const int64_t depth = int64_t{r.info.level} - level - 1;
    const uint8_t *following = r.next;
    // Going from depth 2 to depth 1 climbs 2 levels: it leaves both the deeper container and the
    // finished sibling at depth 1, so the new one lands beside that sibling.
    if (!textMode && depth <= lastDepth) {
      stack.climb(lastDepth - depth + 1);
      lastDepth = std::max<int64_t>(depth - 1, 0);
    }
    const uint16_t tag = r.info.tag;
    // Later branches read the first body bytes without a test of their own, so an empty body stops
    // here. List headers are left to the text reader.
    if (r.info.size == 0 && tag != Hangul_Tag_ListHeader) {
      err = Hangul_Err_Malformed;
      break;
    }
    if (tag == Hangul_Tag_ListHeader) {
      const uint8_t *after = r.info.body;
      if (depth == 0) {
        // A list at depth 0 is the caption. It goes below the parent, beside the object group, so
        // the object's origin shift does not move it.
        err = addContainer(document, stack, nullptr, 0, parent);
        if (err == 0)
          err = Hangul_Edr_addPositionedOrigins(document, stack.current(), o.captionBox[0], o.captionBox[1]);
        if (err == 0)
          err = Hangul_Textbox_parse(stack.current(), info, static_cast<uint32_t>(o.captionBox[2]),
                                     static_cast<uint32_t>(o.captionBox[3]), &after, end, r.info.size, r.info.level);
      } else {
        // Text inside a shape gets the smaller of the component's size and the object's actual
        // size, the latter converted back to record units.
        const uint32_t w = std::min<uint32_t>(o.element.currentWidth,
                                               static_cast<uint32_t>(std::max(0, Hangul_Edr_lengthToUnits(o.actualWidth))));
        const uint32_t h = std::min<uint32_t>(o.element.currentHeight,
                                               static_cast<uint32_t>(std::max(0, Hangul_Edr_lengthToUnits(o.actualHeight))));
        o.element.currentWidth = w;
        o.element.currentHeight = h;
        err = Hangul_Textbox_parse(stack.current(), info, w, h, &after, end, r.info.size, r.info.level);
      }
      // The text reader may have consumed the records after the header. Continuing at the next
      // record would walk that text a second time.
      if (after > r.next) following = after;
      lastDepth = depth;
    } else if (textMode) {
      // Text extraction reads only the text of captions and text boxes.
    } else if (tag == Hangul_Tag_ShapeComponent) {
      uint32_t used = 0;
      err = getObjectProperties(r.info.body, r.info.size, &o, static_cast<uint32_t>(depth), &used);
      if (err == 0) err = addContainer(document, stack, &o.element, 1);
      lastDepth = depth;
      // These two kinds are drawn right away from the component record, using the bytes left after
      // the element, line and fill data.
      if (err == 0 && (o.componentId == Hangul_Shape_Rectangle || o.componentId == Hangul_Shape_Ellipse)) {
        // The object's size is cut down to the component's and stays so for the records that
        // follow.
        o.common.width = std::min(o.common.width, o.element.currentWidth);
        o.common.height = std::min(o.common.height, o.element.currentHeight);
        err = Hangul_Shape_add(document, stack.current(), &o, r.info.body + used, r.info.size - used, nullptr);
      }
    } else if (tag >= Hangul_Tag_ShapeLine && tag <= Hangul_Tag_ShapeCurve) {
      // One byte is certain to be there because empty bodies were refused above.
      if (tag == Hangul_Tag_ShapeRectangle) o.curvature = r.info.body[0];
      err = addContainer(document, stack, nullptr, 0);
      lastDepth = depth;
      if (err == 0) err = Hangul_Shape_add(document, stack.current(), &o, r.info.body, r.info.size, nullptr);
    } else if (tag == Hangul_Tag_ShapeOle) {
      // The binary data id ends at byte 14.
      if (r.info.size < 14) {
        err = Hangul_Err_Malformed;
        break;
      }
      o.oleExtent[0] = le32s(r.info.body + 4);
      o.oleExtent[1] = le32s(r.info.body + 8);
      o.binDataId = le16(r.info.body + 12);
      // Places the picture with the element data already in the record, since this record has none
      // of its own.
      err = addContainer(document, stack, &o.element, 1);
      lastDepth = depth;
      if (err == 0) err = addImage(stack.current(), info, &o);
    } else if (tag == Hangul_Tag_ShapePicture) {
      err = addContainer(document, stack, nullptr, 0);
      lastDepth = depth;
      if (err == 0) err = readPictureProps(r.info.body, r.info.size, &o.picture);
      if (err == 0) {
        Hangul_Picture_computeCrop(&o);
        // The picture's own margins replace those in the object, because the picture rule reads
        // its padding and size from there. This has to happen before addImage.
        std::memcpy(o.innerMargins, o.picture.innerMargins, sizeof o.innerMargins);
        o.binDataId = o.picture.binDataId;
        if (o.binDataId != 0) err = addImage(stack.current(), info, &o);
      }
    }
    // The matrices are already folded into the transform and can go. The line and fill stay,
    // because a following shape record draws with them.
    Pal_Mem_free(o.element.pairs);
    o.element.pairs = nullptr;
    o.element.pairCount = 0;
    p = following;
  }
  return err;
}

// ---- Equations ----------------------------------------------------------------------------------------------

long renderEquation(Edr *document, Edr_Object *group, const Hangul_ObjectProperties *o, const char *script,
                    int32_t fontSize, int32_t baseline) {
  // The box starts at the container's own origin, so the placing is left to the container.
  const BoundingBox box{0, 0, Hangul_Edr_unsignedUnitsToLength(o->common.width),
                        Hangul_Edr_unsignedUnitsToLength(o->common.height)};
  return renderEquationInEdr(document, group, &box, fontSize, baseline, script);
}

// Finds the equation record below the control, checks and copies its script, then draws it in a
// new container. Whatever fails after the script has been converted, the text and the handles
// obtained are given back.
long Hangul_Equation_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t level,
                           Hangul_DocInfo *info) {
  if (paragraph == nullptr || control == nullptr || end == nullptr || info == nullptr || info->document == nullptr ||
      info->ctx == nullptr)
    return Hangul_Err_BadArgument;
  Record header;
  if (!recordAt(control, end, &header) || header.info.tag != Hangul_Tag_CtrlHeader) return Hangul_Err_BadArgument;
  if (header.info.size < 8) return Hangul_Err_Malformed;
  if (hangulLe32(header.info.body) != Hangul_Ctrl_Equation) return Hangul_Err_BadArgument;
  Hangul_ObjectProperties o{};
  // Only the attributes are read; the other common fields stay zero.
  o.common.attributes = hangulLe32(header.info.body + 4);
  // The equation record, one level below the control.
  Record r;
  const uint8_t *p = header.next;
  bool found = false;
  while (recordAt(p, end, &r) && r.info.level > level) {
    // Deeper records are passed over, and the first equation record exactly one level down is
    // taken.
    if (r.info.tag == Hangul_Tag_Equation && r.info.level == level + 1) {
      found = true;
      break;
    }
    p = r.next;
  }
  // Six bytes cover the four skipped ones and the script length.
  if (!found || r.info.size < 6) return Hangul_Err_Malformed;
  const uint32_t n = le16(r.info.body + 4);
  // The script length comes from the record: the body must hold the script and the values after it.
  if (6 + uint64_t{n} * 2 + 10 > r.info.size) return Hangul_Err_Malformed;
  // One unit longer than the script and filled with zeros, because the conversion gets no length
  // and needs a terminator.
  std::vector<char16_t> script(n + 1u, 0);
  for (uint32_t i = 0; i < n; i++) script[i] = static_cast<char16_t>(le16(r.info.body + 6 + 2 * i));
  const uint8_t *after = r.info.body + 6 + 2 * n;
  const int32_t fontSize = le32s(after);
  // Read as a signed 16-bit value, so a baseline can be negative. The four bytes between the font
  // size and it are not used.
  const int32_t baseline = static_cast<int16_t>(le16(after + 8));
  char *utf8 = Ustring_unicodeToUtf8(script.data());
  if (utf8 == nullptr) return Hangul_Err_NoMemory;
  // The container is made at the paragraph's end and taken out again when the script cannot be drawn, so
  // that the paragraph keeps nothing of an equation that failed.
  Edr *document = info->document;
  Edr_Object *container = nullptr;
  long err = Hangul_Edr_addGsoContainer(document, paragraph, &info->pageDef, info->sheet, &o, &container);
  Edr_Object *outer = nullptr;
  // The container handed back is the inner group. Its parent is fetched so that a failure can
  // remove the whole pair.
  if (err == 0) err = Edr_Obj_getParent(document, container, &outer);
  if (err == 0) err = renderEquation(document, container, &o, utf8, fontSize, baseline);
  Pal_Mem_free(utf8);
  // Done while both handles are still held; destroying only the inner group would leave an empty
  // outer one in the paragraph.
  if (err != 0 && outer != nullptr) (void)Edr_Obj_destroy(document, outer);
  if (container != nullptr) Edr_Obj_releaseHandle(document, container);
  if (outer != nullptr) Edr_Obj_releaseHandle(document, outer);
  return err;
}
