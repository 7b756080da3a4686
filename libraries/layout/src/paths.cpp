// Path objects: drawing attributes, Path static objects with their fills, the fill and stroke objects of a
// model path primitive, and inline paths on the line.
#include "layout/paths.h"

#include <cstdint>
#include <initializer_list>

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/errors.h"
#include "layout/fill.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/texthooks.h"
#include "layout/valign.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// One in 16.16 fixed point, the form in which transform scales are held.
constexpr int32_t kUnit = 0x10000;
// Tells the line breaker's side that the path was not placed. It travels through the same return
// value as real errors, so callers must tell it apart from them.
constexpr long kDoesNotFit = 4099;
// Bit 0 of the store flags: the object is laid out on the line.
constexpr uint32_t kStoreOnLine = 1;
constexpr int kStandardBlack = 1;

struct Value {
  uint16_t kind = 0;
  Edr_Style_Property p{};
};

// A missing style and a property that is not set both come back with kind 0, so callers compare
// the kind before they touch the data.
Value read(const Edr_Style_Context *style, int32_t id) {
  Value v;
  if (style != nullptr) v.kind = Edr_Style_getProperty(style, id, nullptr, v.p.data.bytes);
  return v;
}

// Fill modes 2 to 5 shade the path's colour lighter or darker instead of taking a gradient.
bool shadesItsColour(int32_t fillMode) { return fillMode >= 2 && fillMode <= 5; }

bool boundingBoxAligned(const ObjInfo *item) {
  return item != nullptr && read(item->style, P::Edr_Style_PropertyType_WenaxHorizontalAlign).kind ==
                                V::Edr_Style_PropertyValue_WenaxBoundingBoxAlign;
}

bool emptyBox(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

// A half-made object goes without the attributes, which stay its maker's.
void discard(Edr_Layout_StaticObject *o) {
  o->u.path.attrs = nullptr;
  o->u.path.path = nullptr;
  o->u.path.ownsPath = 0;
  Edr_Layout_StaticObject_destroy(o);
}

// One object of the path primitive, coloured, stroked or gradient-filled as the colour property says.
long genericPath(Layout_State *s, const ObjInfo *item, int32_t colourProperty, Edr_Layout_StaticObject **out) {
  *out = nullptr;
  const Edr_Style_Context *style = item->style;
  LayoutPathAttrs *attrs = nullptr;
  // The stroke colour property is what marks a stroke here; the other properties make a filled
  // object.
  if (long err = LayoutPathAttrs_create(style, colourProperty == P::Edr_Style_PropertyType_WenaxStrokeColor, &attrs);
      err != 0)
    return err;
  auto *path = static_cast<Wasp_Path *>(Edr_getPathData(item->object));
  const Edr_Style_Gradient *gradient = nullptr;
  Edr_Style_Color colour{0, 0, 0, 0};
  if (colourProperty == P::Edr_Style_PropertyType_WenaxGradient) {
    const Value g = read(style, colourProperty);
    // If the property holds no gradient, the pointer stays null and the object falls back to a
    // solid fill of the all-zero colour.
    if (g.kind == V::Edr_Style_PropertyValue_Kind_Gradient)
      gradient = static_cast<const Edr_Style_Gradient *>(g.p.data.pointer);
  } else {
    Layout_Style_getColor(style, colourProperty, &colour, kStandardBlack);
  }
  if (long err = Layout_PathObject_create(s, s->engine, out, path, item, nullptr, attrs, gradient, colour); err != 0) {
    // A failed creation leaves the attributes with their maker, so they are released here. After
    // success the object holds them.
    LayoutPathAttrs_destroy(attrs);
    return err;
  }
  Layout_getVerticalAlignment(s, style, *out);
  return 0;
}

// The object's page box joins nothing here: the line's alignment moves it and the block measures it.
void storeOnLine(Layout_State *s, Edr_Layout_StaticObject *o) {
  Edr_Layout_storeObject(s, s->inlineList, o, kStoreOnLine);
}

}  // namespace

// The attributes come back zeroed apart from what is set here. The out pointer is null when memory
// runs out.
long LayoutPathAttrs_create(const Edr_Style_Context *style, int stroked, LayoutPathAttrs **attrs) {
  if (attrs == nullptr) return layout_err::kBadArgument;
  *attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  if (*attrs == nullptr) return layout_err::kNoMemory;
  LayoutPathAttrs &a = **attrs;
  a.fillMode = 0;
  a.stroked = stroked ? 1 : 0;
  if (stroked) {
    Layout_getStrokeAttrs(style, &a.paint.stroke);
  } else {
    // Even-odd is the default winding: a style that is missing or says nothing gets 1, and an
    // explicit non-zero rule gives 0.
    a.paint.fill.evenOdd =
        read(style, P::Edr_Style_PropertyType_WenaxWindingRule).kind == V::Edr_Style_PropertyValue_NonZero ? 0 : 1;
    a.paint.fill.reserved = 0;
  }
  return 0;
}

void LayoutPathAttrs_destroy(LayoutPathAttrs *attrs) {
  if (attrs == nullptr) return;
  // The dash array is owned by stroke attributes alone. For a fill, that part of the paint data
  // must not be read as a pointer.
  if (attrs->stroked) Pal_Mem_free(const_cast<int32_t *>(attrs->paint.stroke.dash));
  Pal_Mem_free(attrs);
}

long Layout_PathObject_create(Layout_State *state, WenaxContext *ctx, Edr_Layout_StaticObject **object, Wasp_Path *path,
                              const ObjInfo *item, Edr_Layout_ImageFill *imageFill, LayoutPathAttrs *attrs,
                              const Edr_Style_Gradient *gradient, Edr_Style_Color colour) {
  // On failure the attributes and the path stay the caller's, and the out pointer is not written.
  // On success the object keeps the attributes.
  if (object == nullptr || attrs == nullptr) return layout_err::kBadArgument;
  Edr_Layout_StaticObject *o = item != nullptr
                                   ? Edr_Layout_StaticObject_createEx(state, item, LayoutObject_Path, 0)
                                   : Edr_Layout_StaticObject_create(state, LayoutObject_Path, nullptr, nullptr, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  // A hidden path is still built and measured, so it takes up its room on the line.
  if (item != nullptr && item->style != nullptr && Layout_Style_isHidden(item->style, 1, 0))
    o->flags |= edr_layout_flag::kHidden;
  o->u.path.path = path;
  o->u.path.attrs = attrs;
  // The box is measured from the path and attributes, so both must be set first. The gradient fill
  // below in turn needs the finished box.
  if (long err = LayoutObject_Path->getBBox(ctx, o, &o->box); err != 0) {
    discard(o);
    return err;
  }
  Edr_Layout_Fill &fill = o->u.path.fill;
  // The order of choice is gradient, then picture, then plain colour. With fill modes 2 to 5 a
  // gradient is passed over, and the picture or colour is used instead.
  if (gradient != nullptr && !shadesItsColour(attrs->fillMode)) {
    const Edr_Style_Palette *palette = nullptr;
    if (item != nullptr && item->style != nullptr) {
      const Value p = read(item->style, P::Edr_Style_PropertyType_WenaxPalette);
      if (p.kind == V::Edr_Style_PropertyValue_Kind_Palette)
        palette = static_cast<const Edr_Style_Palette *>(p.p.data.pointer);
    }
    if (long err = Layout_addGradientFill(&fill, gradient, &o->box, palette); err != 0) {
      discard(o);
      return err;
    }
  } else if (imageFill != nullptr) {
    // The picture is placed by the fill's own geometry, which a transform of the object would move.
    Pal_Mem_free(o->transform);
    o->transform = nullptr;
    fill.kind = edr_layout_fill::kImage;
    fill.value.image = imageFill;
  } else {
    fill.kind = edr_layout_fill::kSolid;
    fill.value.colour = colour;
  }
  *object = o;
  return 0;
}

void Layout_PathObject_destroy(Edr_Layout_StaticObject *object) { Edr_Layout_StaticObject_destroy(object); }

// Returns up to two objects, which the caller then owns. Success with both null is a normal
// outcome: the style asks for neither stroke nor fill, or what was made has an empty box.
long Layout_makePathObjects(Layout_State *state, const ObjInfo *item, Edr_Layout_StaticObject **stroke,
                            Edr_Layout_StaticObject **fill) {
  if (stroke == nullptr || fill == nullptr) return layout_err::kBadArgument;
  *stroke = nullptr;
  *fill = nullptr;
  if (state == nullptr || item == nullptr || item->object == nullptr) return layout_err::kBadArgument;
  // A value of -1 marks a part that the path style does not ask for.
  int32_t strokeProperty = -1, fillProperty = -1;
  switch (read(item->style, P::Edr_Style_PropertyType_WenaxPathStyle).kind) {
    case V::Edr_Style_PropertyValue_Filled:
      fillProperty = P::Edr_Style_PropertyType_Color;
      break;
    case V::Edr_Style_PropertyValue_GradientFilled:
      fillProperty = P::Edr_Style_PropertyType_WenaxGradient;
      break;
    case V::Edr_Style_PropertyValue_Stroked:
      strokeProperty = P::Edr_Style_PropertyType_WenaxStrokeColor;
      break;
    case V::Edr_Style_PropertyValue_FilledAndStroked:
      strokeProperty = P::Edr_Style_PropertyType_WenaxStrokeColor;
      fillProperty = P::Edr_Style_PropertyType_Color;
      break;
    case V::Edr_Style_PropertyValue_GradientFilledAndStroked:
      strokeProperty = P::Edr_Style_PropertyType_WenaxStrokeColor;
      fillProperty = P::Edr_Style_PropertyType_WenaxGradient;
      break;
    default:
      return 0;
  }
  if (strokeProperty >= 0)
    if (long err = genericPath(state, item, strokeProperty, stroke); err != 0) return err;
  if (fillProperty >= 0)
    if (long err = genericPath(state, item, fillProperty, fill); err != 0) {
      // The stroke may have been made already. It is released so that a failure hands nothing
      // back.
      Layout_PathObject_destroy(*stroke);
      *stroke = nullptr;
      return err;
    }
  // Objects with an empty box would draw nothing, so they are dropped here, each on its own: a
  // fill can go while its stroke stays.
  for (Edr_Layout_StaticObject **o : {stroke, fill})
    if (*o != nullptr && emptyBox((*o)->box)) {
      Layout_PathObject_destroy(*o);
      *o = nullptr;
    }
  return 0;
}

// Tries in turn to place the path as it is, to scale it to an empty line, and to let it overflow
// where the width is unlimited. Failing these, it goes back for a later line. On placement the
// line start moves past the path; otherwise the line is left as it was.
long Layout_PathObject_layout(Layout_State *state, Layout_Iter *iter, Edr_Layout_StaticObject *object,
                              const ObjInfo *item, int32_t widthLimit) {
  if (state == nullptr || object == nullptr || object->kind != LayoutObject_Path) return layout_err::kBadArgument;
  Layout_CurrentBlock &line = state->current;
  BoundingBox extent = BoundingBox_empty;
  if (object->u.path.path != nullptr)
    if (long err = Wasp_Path_getBoundingBox(state->engine, object->u.path.path, nullptr, &extent); err != 0) return err;
  // W is the width of the path's own outline and A the room left on the line. The object's box,
  // measured apart, is what an unscaled path takes from the line.
  const int64_t W = emptyBox(extent) ? 0 : int64_t{extent.x1} - extent.x0;
  const int64_t A = int64_t{line.lineEndX} - line.lineStartX;
  const bool aligned = boundingBoxAligned(item);
  // As much room as the containing width means that nothing has been placed on the line yet.
  const bool emptyLine = A >= state->containingWidth;
  const int64_t boxWidth = int64_t{object->box.x1} - object->box.x0;
  auto placeAsItIs = [&](bool fromBoxLeft) {
    // Taking off the box's left edge puts the visible edge at the line start: with the start at
    // 1000 and a box from 200 to 700, the offset is 800 and the line goes on at 1500. A path
    // aligned by its bounding box keeps its own left bearing.
    object->offsetX = pal::saturate32(int64_t{line.lineStartX} - (fromBoxLeft ? object->box.x0 : 0));
    object->offsetY = 0;
    line.lineStartX = pal::saturate32(int64_t{line.lineStartX} + boxWidth);
  };
  if (A >= W - kLayout_PathFitSlack) {
    placeAsItIs(!aligned);
    return 0;
  }
  // A path of no width cannot be scaled to the room: it overflows or waits like any other.
  if (emptyLine && aligned && W > 0) {
    // The same scale serves both axes, so the shape is kept. With 30000 of room for a width of
    // 60000 the scale is 32768, one half, and the line start moves on by 30000.
    const int64_t scale = (A << 16) / W;
    const Wasp_Transform t = {pal::saturate32(scale), 0, 0, pal::saturate32(scale), 0, 0};
    if (long err = Layout_copyTransform(state->engine, object, &t); err != 0) return err;
    object->offsetX = line.lineStartX;
    object->offsetY = 0;
    line.lineStartX = pal::saturate32(int64_t{line.lineStartX} + W * scale / kUnit);
    return 0;
  }
  // With no width limit a new line would offer no more room, so the path is placed and overflows.
  if (widthLimit == INT32_MAX && emptyLine) {
    placeAsItIs(true);
    return 0;
  }
  // Nothing is requeued from an empty line, where the next line would give the same result, and
  // the repeat count bounds how often one item can come back. The caller is told that it does not
  // fit in either case.
  if (!emptyLine && item != nullptr && iter != nullptr && item->repeatCount <= kLayout_MaxPathRequeues)
    if (long err = Layout_Iter_requeueFrom(iter, item); err != 0) return err;
  return kDoesNotFit;
}

// Makes the objects, places one of them and gives the other the same position, so stroke and fill
// cannot drift apart on the line.
long Layout_processPath(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit) {
  if (state == nullptr || item == nullptr || state->inlineList == nullptr) return layout_err::kBadArgument;
  Edr_Layout_StaticObject *stroke = nullptr, *fill = nullptr;
  if (long err = Layout_makePathObjects(state, item, &stroke, &fill); err != 0) return err;
  if (stroke == nullptr && fill == nullptr) return 0;
  Edr_Layout_List_setZorder(state->inlineList, edr_zorder::kFlow);
  // The stroke leads when there is one. Placing both would move the line start twice for a single
  // path.
  Edr_Layout_StaticObject *placed = stroke != nullptr ? stroke : fill;
  // This covers the case of not fitting as well as errors. The objects can go, as a requeued item
  // builds them anew when it comes back.
  if (long err = Layout_PathObject_layout(state, iter, placed, item, widthLimit); err != 0) {
    Layout_PathObject_destroy(stroke);
    Layout_PathObject_destroy(fill);
    return err;
  }
  if (stroke != nullptr && fill != nullptr) {
    fill->offsetX = stroke->offsetX;
    fill->offsetY = stroke->offsetY;
    // Without a copy of the stroke's transform the fill is drawn unscaled, which is all that can be done.
    (void)Layout_copyTransform(state->engine, fill, stroke->transform);
  }
  // The fill is stored ahead of the stroke, so the outline follows it in the list. From here on
  // the list holds the objects.
  if (fill != nullptr) storeOnLine(state, fill);
  if (stroke != nullptr) storeOnLine(state, stroke);
  return 0;
}

// Fills two entries of the shared hook table and leaves the rest as they are. Text layout reaches
// the path code through these entries.
void Layout_installPaths(void) {
  Layout_TextHooks *h = Layout_getTextHooks();
  h->processPath = Layout_processPath;
  h->makePathObjects = Layout_makePathObjects;
}
