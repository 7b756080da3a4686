// One outline of a shape made into laid-out objects: its fill (colour, gradient, picture or metafile), its
// picture, and its stroke, each in a clipping container where the outline or the picture needs one.
#include <climits>
#include <cstring>

#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "edr/edrinternalapi.h"
#include "layout/errors.h"
#include "layout/paths.h"
#include "layout/shape.h"
#include "layout/state.h"
#include "layoutstore/container.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Fills and pictures of this document type get a container even when nothing has to be clipped;
// see clipNeeded in displayPath.
constexpr int32_t kDocXlsx = 331;
// Lengths here count 65536 to the inch, so 910 is 1/72 inch, one point.
constexpr int32_t kDefaultLineWidth = 910;

// A property of another kind, such as a length, counts as unset and gives the fallback too.
int32_t number(const Layout_DrawingProperties *t, int32_t id, int32_t fallback) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
  return p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Number ? p->data.number : fallback;
}

// A plain number is in EMU, 914400 to the inch, and is scaled to 65536 to the inch; a length is
// taken as it is. 12700 EMU gives 12700 * 65536 / 914400 = 910.2, so 910, the same as the default.
int32_t lineWidth(const Layout_DrawingProperties *t) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_lineWidth);
  if (p == nullptr) return kDefaultLineWidth;
  if (p->value == V::Edr_Style_PropertyValue_Kind_Number) {
    // In 64 bits, because the product leaves 32 bits from 32768 EMU on.
    int64_t n = int64_t{p->data.number} * 65536;
    // Half the divisor is added away from zero before the truncating division, so negative widths
    // round like positive ones.
    return static_cast<int32_t>(n >= 0 ? (n + 457200) / 914400 : (n - 457200) / 914400);
  }
  return p->value == V::Edr_Style_PropertyValue_Kind_Length ? p->data.number : kDefaultLineWidth;
}

// A copy of the attributes with their own copy of the dash pattern; null without memory.
LayoutPathAttrs *copyAttrs(const LayoutPathAttrs *a) {
  // Every path object gets attributes of its own, which it can free without touching the caller's;
  // a shallow copy would leave two owners of one dash array.
  auto *copy = static_cast<LayoutPathAttrs *>(Pal_Mem_malloc(sizeof(LayoutPathAttrs)));
  if (copy == nullptr) return nullptr;
  *copy = *a;
  // The stroke part is read only when stroked is set; a fill, or a stroke without dashes, needs no
  // second allocation.
  if (!a->stroked || a->paint.stroke.dash == nullptr) {
    if (a->stroked) copy->paint.stroke.dash = nullptr;
    return copy;
  }
  // A negative entry ends the pattern, and at most 64 entries are taken. {3, 1, -1} gives n = 2
  // and room for three numbers.
  int32_t n = 0;
  while (n < 64 && a->paint.stroke.dash[n] >= 0) ++n;
  auto *dash = static_cast<int32_t *>(Pal_Mem_malloc((n + 1) * sizeof(int32_t)));
  if (dash == nullptr) {
    Pal_Mem_free(copy);
    return nullptr;
  }
  std::memcpy(dash, a->paint.stroke.dash, n * sizeof(int32_t));
  // Written anew rather than copied, so that a pattern cut off at 64 entries still has its end
  // mark.
  dash[n] = -1;
  copy->paint.stroke.dash = dash;
  return copy;
}

// The depth and background marks every object of a shape carries.
void markObject(const Layout_ShapeFrame *f, Edr_Layout_StaticObject *o) {
  // Held to 0..255 before the shift: a negative depth cast to unsigned would set all the higher
  // flag bits.
  int32_t depth = f->depth < 0 ? 0 : f->depth > 255 ? 255 : f->depth;
  o->flags = (o->flags & ~edr_layout_flag::kImageAttributeMask) |
             (static_cast<uint32_t>(depth) << edr_layout_flag::kImageAttributeShift);
  if (f->context->drawingBackground) o->flags |= kLayout_DrawingBackgroundFlag;
  o->object = f->shape;
}

// A Path object for the path (taken over on success, owned by the object) with a copy of the attributes.
long pathObject(Layout_ShapeFrame *f, Wasp_Path *path, const LayoutPathAttrs *attrs, const Edr_Style_Gradient *gradient,
                Edr_Style_Color colour, const Wasp_Transform *transform) {
  Layout_DrawingContext *c = f->context;
  LayoutPathAttrs *copy = copyAttrs(attrs);
  if (copy == nullptr) return layout_err::kNoMemory;
  Edr_Layout_StaticObject *o = nullptr;
  long err = Layout_PathObject_create(c->state, c->render, &o, path, nullptr, nullptr, copy, gradient, colour);
  if (err != 0) {
    // Without an object nobody else holds the copy of the attributes, so it is freed here.
    LayoutPathAttrs_destroy(copy);
    return err;
  }
  o->u.path.ownsPath = 1;
  if (transform != nullptr) {
    if (long e = Layout_copyTransform(c->render, o, transform); e != 0) {
      Layout_PathObject_destroy(o);
      return e;
    }
  }
  // Marks go on before insertion, because insertShapeObject takes the object over and may destroy
  // it; nothing may touch it afterwards.
  markObject(f, o);
  insertShapeObject(f, o);
  return 0;
}

// The source path stays as it was. On failure the half-made path is destroyed, null is returned
// and the error is in *err.
Wasp_Path *transformedCopy(const Wasp_Path *path, const Wasp_Transform *t, long *err) {
  Wasp_Path *out = nullptr;
  *err = Wasp_Path_create(&out, kLayout_ShapePathResolution);
  if (*err == 0) *err = Wasp_Path_transform(out, path, t);
  if (*err != 0) {
    Wasp_Path_destroy(out);
    return nullptr;
  }
  return out;
}

// Owns the working paths of one displayPath call, so that each early return frees them.
struct Paths {
  Wasp_Path *given = nullptr;
  Wasp_Path *flat = nullptr;     // the outline without the rotation
  Wasp_Path *outline = nullptr;  // the outline as drawn
  Wasp_Path *enlarged = nullptr;
  ~Paths() {
    Wasp_Path_destroy(given);
    // Without a rotation outline and flat are the same path, which must be destroyed only once.
    if (outline != flat) Wasp_Path_destroy(outline);
    Wasp_Path_destroy(flat);
    Wasp_Path_destroy(enlarged);
  }
};

// A clipping container put ahead of the shape's objects, its entry pushed; popped by the caller.
long pushClip(Layout_ShapeFrame *f, const Wasp_Path *outline, int evenOdd, DisplayCont **out) {
  DisplayCont *clip = nullptr;
  // A null outline gives a container that clips nothing but still keeps the objects apart.
  if (long err = createClippingContainer(f, outline, evenOdd, &clip); err != 0) return err;
  if (long err = insertContainerAheadOf(f, clip); err != 0) {
    // A failed insertion leaves the chain untouched, so the container still belongs to this
    // function.
    DisplayCont_destroy(clip);
    return err;
  }
  *out = clip;
  return 0;
}

// Objects take over the path they are given while Paths keeps its own, so each object is handed a
// copy. A null copy is reported as lack of memory.
Wasp_Path *ownCopy(const Wasp_Path *path, long *err) {
  Wasp_Path *copy = Wasp_Path_copy(path);
  *err = copy == nullptr ? layout_err::kNoMemory : 0;
  return copy;
}

}  // namespace

// Works in three steps: read the pictures and crops, build the upright and the turned outline,
// then make fill, picture and stroke in that order. The clipping containers go in just ahead of
// the shape's current container, the later one after the earlier, so the stroke, which lands in
// the current container, stays behind both in the chain. The path is taken over whatever the
// result.
long displayPath(Layout_ShapeFrame *f, Wasp_Path *path, int isPicture, const LayoutPathAttrs *fill,
                 Edr_Style_Color fillColour, const LayoutPathAttrs *stroke, const Layout_PathPaint *paint) {
  Paths paths;
  // Stored before the arguments are checked, so the path is freed on the error return as well.
  paths.given = path;
  if (f == nullptr || path == nullptr || paint == nullptr) return layout_err::kBadArgument;
  Layout_DrawingContext *c = f->context;
  Edr *doc = c->document;
  const Layout_DrawingProperties *t = f->properties;
  int32_t type = doc != nullptr ? Edr_Internal_docType(doc) : 0;

  // The picture of the shape and the picture, metafile, gradient and tiling of its fill.
  Image *picImage = nullptr;
  const uint8_t *picMeta = nullptr;
  uint64_t picLength = 0;
  const Edr_Style_Property *pib = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_pib);
  if (isPicture && pib != nullptr && pib->value == V::Edr_Style_PropertyValue_Kind_Number) {
    uint32_t n = static_cast<uint32_t>(pib->data.number);
    // Numbers from 0xFFFF0000 up keep only their low 16 bits: 0xFFFF0003 means picture 3, fetched
    // with index 2, and 0xFFFF0000 becomes 0, no picture.
    if (n >= 0xFFFF0000u) n &= 0xFFFF;
    // Pictures are numbered from 1; other numbers name none.
    if (n >= 1 && n <= static_cast<uint32_t>(INT32_MAX)) {
      if (long err = Edr_Drawing_getBlip(doc, 0, static_cast<int32_t>(n - 1), &picImage, &picMeta, &picLength); err != 0)
        return err;
    }
  }
  // A metafile without bytes counts as none, so it asks for no clip below.
  if (picMeta != nullptr && picLength == 0) picMeta = nullptr;
  Image *fillImage = nullptr;
  const uint8_t *fillMeta = nullptr;
  uint64_t fillLength = 0;
  int anchored = paint->gradient != nullptr ? paint->gradient->words[0] : 0, tileEnabled = 0;
  int32_t sx = 0, sy = 0, tx = 0, ty = 0;
  if (fill != nullptr) {
    // Only the pictures and the tiling are wanted from this call; the gradient that is drawn comes
    // from paint->gradient.
    const Edr_Style_Gradient *ignored = nullptr;
    if (long err = Layout_Drawing_getFillData(doc, t, &fillMeta, &fillImage, &fillLength, &anchored, &ignored,
                                              &tileEnabled, &sx, &sy, &tx, &ty);
        err != 0)
      return err;
  }
  if (fillMeta != nullptr && fillLength == 0) fillMeta = nullptr;
  int32_t crop[4] = {0, 0, 0, 0};
  bool negativeCrop = false;
  const Edr_Style_Property *flip = Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_flip);
  if (picImage != nullptr || picMeta != nullptr) {
    // Left, bottom, right, top: the order of x0, y0, x1, y1 in the box, relied on where the
    // picture box is worked out.
    static const int32_t kCrops[4] = {P::Edr_Style_PropertyType_Drawing_cropFromLeft,
                                      P::Edr_Style_PropertyType_Drawing_cropFromBottom,
                                      P::Edr_Style_PropertyType_Drawing_cropFromRight,
                                      P::Edr_Style_PropertyType_Drawing_cropFromTop};
    for (int i = 0; i < 4; ++i) {
      // One negative crop is enough to set negativeCrop. It leaves a margin between picture and
      // frame, which a picture used as a path's fill cannot show because addImage raises negative
      // crops to 0.
      crop[i] = number(t, kCrops[i], 0);
      negativeCrop = negativeCrop || crop[i] < 0;
    }
  }

  // The display transform: y mirrored upward; the rotation turns about the shape's centre.
  Wasp_Transform display = *paint->transform;
  Wasp_Transform_scaleY(&display, -0x10000);
  const int32_t r = paint->rotation;
  const bool rotated = r != 0;
  Wasp_Transform turn;
  Wasp_Transform_setId(&turn);
  if (rotated) {
    // The centre is (2 * x0 + width) / 2 in 64 bits, so large coordinates do not overflow; cy is
    // negated to match the mirrored y axis.
    int32_t cx = static_cast<int32_t>((int64_t{f->area.x0} * 2 + f->width) / 2);
    int32_t cy = -static_cast<int32_t>((int64_t{f->area.y0} * 2 + f->height) / 2);
    Wasp_Transform_translate(&turn, -cx, -cy);
    // Mirroring y reverses the sense of a turn, hence the minus sign.
    Wasp_Transform_rotate(&turn, -r);
    Wasp_Transform_translate(&turn, cx, cy);
  }
  long err = 0;
  // The upright outline is kept beside the turned one: anchored fills and rotated pictures are
  // built upright and turned by a transform.
  paths.flat = transformedCopy(path, &display, &err);
  if (err != 0) return err;
  paths.outline = paths.flat;
  if (rotated) {
    paths.outline = transformedCopy(paths.flat, &turn, &err);
    if (err != 0) return err;
  }
  // Measured on the upright outline, so a rotation does not swell the box that pictures are fitted
  // to.
  BoundingBox box{};
  if (long e = Wasp_Path_getBoundingBox(c->render, paths.flat, Wasp_Transform_getId(), &box); e != 0) return e;

  // A stroked picture is framed by its outline grown by the line width on each side.
  const bool strokedPicture = stroke != nullptr && (picImage != nullptr || picMeta != nullptr);
  // An empty box would mean a division by zero below. Then enlarged stays null and the stroke
  // follows the plain outline.
  if (strokedPicture && box.x1 > box.x0 && box.y1 > box.y0) {
    int64_t lw = lineWidth(t);
    int64_t w = int64_t{box.x1} - box.x0, h = int64_t{box.y1} - box.y0;
    int32_t cx = static_cast<int32_t>((int64_t{box.x0} + box.x1) / 2);
    int32_t cy = static_cast<int32_t>((int64_t{box.y0} + box.y1) / 2);
    Wasp_Transform grow;
    Wasp_Transform_setId(&grow);
    Wasp_Transform_translate(&grow, -cx, -cy);
    // A very narrow box can give a ratio beyond 32 bits; it is capped instead of wrapping.
    auto ratio = [](int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); };
    // For w = 65536 and a line width of 910 the ratio is 67356, about 1.028 in 16.16.
    grow.a = ratio((w + 2 * lw) * 65536 / w);
    grow.d = ratio((h + 2 * lw) * 65536 / h);
    Wasp_Transform_translate(&grow, cx, cy);
    paths.enlarged = transformedCopy(paths.flat, &grow, &err);
    if (err != 0) return err;
  }

  // What needs a clip.
  const bool tiled = fillImage != nullptr && (tileEnabled || (rotated && anchored));
  const bool fillClips = (fillImage != nullptr && !tiled) || fillMeta != nullptr;
  // A picture that is rotated without negative crops is painted as the fill of its own outline and
  // needs no clip; the others are laid out as boxes or metafiles and have to be cut to the
  // outline.
  const bool pictureOutline = (picImage != nullptr && (!rotated || negativeCrop)) || picMeta != nullptr;
  const bool clipNeeded = pictureOutline || fillClips || type == kDocXlsx;
  // insertShapeObject reads these fields of the frame to choose between the text line and a
  // container, so they must be set before the first object is made.
  f->clipNeeded = clipNeeded ? 1 : 0;
  f->clipWithOutline = pictureOutline ? 1 : 0;
  std::memcpy(f->crop, crop, sizeof(crop));
  const Wasp_Transform *rotation = rotated ? &turn : nullptr;
  Layout_DrawingHooks *hooks = Layout_getDrawingHooks();

  // Fill.
  if (fill != nullptr) {
    DisplayCont *clip = nullptr;
    // When only the picture or the document type asks for a container, the fill's container gets
    // no outline and clips nothing.
    if (clipNeeded)
      if (long e = pushClip(f, fillClips ? paths.outline : nullptr, fill->paint.fill.evenOdd, &clip); e != 0) return e;
    // An anchored fill turns with the shape: it is laid on the upright outline and the object is
    // turned. Otherwise the turned outline is filled and the fill itself stays upright.
    const bool turnsWithShape = anchored && rotated;
    if (fillImage != nullptr) {
      // addImage takes the outline over whether it succeeds or not, so nothing is freed here
      // afterwards.
      Wasp_Path *outline = ownCopy(turnsWithShape ? paths.flat : paths.outline, &err);
      if (err == 0)
        err = addImage(f, outline, &box, nullptr, nullptr, fillImage, fillColour, turnsWithShape ? rotation : nullptr, 1,
                       1, tileEnabled, sx, sy, tx, ty);
    } else if (fillMeta != nullptr) {
      // Without an installed hook a metafile is left out, and that is no error.
      if (hooks->addWmf != nullptr) err = hooks->addWmf(f, &box, fillMeta, fillLength, clip, rotation);
    } else {
      Wasp_Path *outline = ownCopy(turnsWithShape ? paths.flat : paths.outline, &err);
      if (err == 0) {
        err = pathObject(f, outline, fill, paint->gradient, fillColour, turnsWithShape ? rotation : nullptr);
        if (err != 0) Wasp_Path_destroy(outline);
      }
    }
    // Popped before the error is looked at, so the stack is balanced on failure too.
    if (clip != nullptr) Layout_ContainerStack_pop(&f->stack);
    if (err != 0) return err;
  }

  // Picture.
  if (picImage != nullptr || picMeta != nullptr) {
    DisplayCont *clip = nullptr;
    if (clipNeeded)
      if (long e = pushClip(f, pictureOutline ? paths.outline : nullptr, 1, &clip); e != 0) return e;
    // Drawn as a path filled with the picture: the upright outline bounds it and the transform
    // turns both together.
    if (picImage != nullptr && rotated && !negativeCrop) {
      Wasp_Path *outline = ownCopy(paths.flat, &err);
      if (err == 0)
        err = addImage(f, outline, &box, crop, flip, picImage, Edr_Style_Color{0, 0, 0, 255}, rotation, 1, 1, 0, 0, 0,
                       0, 0);
    } else {
      BoundingBox pictureBox = box;
      // The crop fractions say how much of the picture lies outside the box on each side.
      double left = crop[0] / 65536.0, bottom = crop[1] / 65536.0, right = crop[2] / 65536.0, top = crop[3] / 65536.0;
      // The share of the picture that stays visible each way; zero or less means the crops use it
      // up, and the box is then left alone.
      double across = 1 - left - right, up = 1 - bottom - top;
      // Converting a double outside the 32-bit range is undefined, so the ends are held first.
      auto at = [](double v) {
        return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
      };
      if (across > 0 && (left != 0 || right != 0)) {
        // v is the width of the whole picture. For a box from 0 to 1000 with a quarter cropped at
        // each side, across is 0.5 and v is 2000, so the picture runs from -500 to 1500.
        double v = (double{1} * box.x1 - box.x0) / across;
        pictureBox.x0 = at(box.x0 - v * left);
        pictureBox.x1 = at(box.x1 + v * right);
      }
      if (up > 0 && (bottom != 0 || top != 0)) {
        double v = (double{1} * box.y1 - box.y0) / up;
        pictureBox.y0 = at(box.y0 - v * bottom);
        pictureBox.y1 = at(box.y1 + v * top);
      }
      if (picImage != nullptr)
        err = addImage(f, nullptr, &pictureBox, crop, flip, picImage, Edr_Style_Color{0, 0, 0, 255}, nullptr, 0, 0, 0, 0,
                       0, 0, 0);
      else if (hooks->addWmf != nullptr)
        err = hooks->addWmf(f, &pictureBox, picMeta, picLength, clip, rotation);
    }
    if (clip != nullptr) Layout_ContainerStack_pop(&f->stack);
    if (err != 0) return err;
  }

  // Stroke.
  if (stroke != nullptr) {
    // The enlarged frame was made from the upright outline and still needs the turn as a
    // transform; the plain outline is turned already.
    const bool framed = strokedPicture && paths.enlarged != nullptr;
    Wasp_Path *outline = ownCopy(framed ? paths.enlarged : paths.outline, &err);
    if (err != 0) return err;
    const Wasp_StrokeStyle &s = stroke->paint.stroke;
    // Only triangle ends shorten the line; for other caps the length is 0.
    int32_t startLength = Wasp_StrokeStyle_startCap(&s) == Wasp_Cap_Triangle ? s.triangleLength : 0;
    int32_t endLength = Wasp_StrokeStyle_endCap(&s) == Wasp_Cap_Triangle ? s.triangleLength : 0;
    // Arrowheads stand on the ends: the line stops short of them.
    if (startLength != 0 || endLength != 0) err = Wasp_Path_moveArrowHeads(outline, startLength, endLength);
    // Result 259 does not count as a failure here, and the line is still stroked.
    if (err == 259) err = 0;
    if (err == 0) err = pathObject(f, outline, stroke, nullptr, paint->lineColour, framed ? rotation : nullptr);
    if (err != 0) {
      Wasp_Path_destroy(outline);
      return err;
    }
  }
  return 0;
}
