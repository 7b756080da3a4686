// Fills in layout: background-image parameters, background images laid as a picture or as tiles, the fill
// a style gives a box, and gradients made from the document model's.
#include "layout/fill.h"

#include <cstring>

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/fillgroups.h"
#include "edr/stylecontext.h"
#include "edr/updateq.h"
#include "image/gradient.h"
#include "image/image.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/images.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Bit 1 of the store flags: at the front of the current layer.
constexpr uint32_t kStoreAtFront = 2;
// Standard colours of the style model.
constexpr int kStandardBlack = 1;
constexpr int kStandardWhite = 16;
constexpr int kStandardTransparent = kEdrStyle_StandardColorTransparent;
// A palette-index stop beyond the palette, or a stop count the gradient styles cannot take.
constexpr long kBadGradient = Gradient_Err_BadArgument;

struct Property {
  uint16_t kind = 0;
  Edr_Style_Property p{};
};

Property read(const Edr_Style_Context *style, int32_t id) {
  Property v;
  if (style != nullptr) v.kind = Edr_Style_getProperty(style, id, nullptr, v.p.data.bytes);
  return v;
}

// The position along one axis: a length as is, a percentage as such, anything else the length 0.
void readPosition(const Edr_Style_Context *style, int32_t id, int32_t *isLength, int32_t *position) {
  *isLength = 1;
  *position = 0;
  Property v = read(style, id);
  if (v.kind == V::Edr_Style_PropertyValue_Kind_Length) {
    *position = v.p.data.number;
  } else if (v.kind == V::Edr_Style_PropertyValue_Kind_Percent) {
    *isLength = 0;
    *position = v.p.data.number;
  }
}

long newParams(const BoundingBox *area, Layout_Fill_Params **out) {
  *out = static_cast<Layout_Fill_Params *>(Pal_Mem_calloc(1, sizeof(Layout_Fill_Params)));
  if (*out == nullptr) return layout_err::kNoMemory;
  (*out)->area = area != nullptr ? *area : kLayout_FillNoArea;
  return 0;
}

int32_t widthOf(const BoundingBox &b) { return pal::saturate32(int64_t{b.x1} - b.x0); }
int32_t heightOf(const BoundingBox &b) { return pal::saturate32(int64_t{b.y1} - b.y0); }

bool sameBox(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The 16.16 factor that takes a size to another, held to 32 bits.
int32_t scaleFactor(int32_t to, int32_t from) { return pal::saturate32((int64_t{to} << 16) / from); }

// An image drawn once: stretched over the area, or stored as it is when its box is the area already.
long placeOnce(Layout_State *state, Edr_Layout_List *list, const BoundingBox &area, Edr_Layout_StaticObject *image) {
  const int32_t width = widthOf(area), height = heightOf(area);
  if (width <= 0 || height <= 0) {
    Edr_Layout_StaticObject_destroy(image);
    return 0;
  }
  if (sameBox(image->box, area)) {
    Edr_Layout_storeObject(state, list, image, kStoreAtFront);
    return 0;
  }
  // A picture without extent cannot be scaled onto the area, and nothing of it would show.
  if (image->box.x1 <= 0 || image->box.y1 <= 0) {
    Edr_Layout_StaticObject_destroy(image);
    return 0;
  }
  image->offsetX = area.x0;
  image->offsetY = area.y0;
  const Wasp_Transform scale = {scaleFactor(width, image->box.x1), 0, 0, scaleFactor(height, image->box.y1), 0, 0};
  if (long err = Layout_copyTransform(state != nullptr ? state->engine : nullptr, image, &scale); err != 0) {
    Edr_Layout_StaticObject_destroy(image);
    return err;
  }
  Edr_Layout_storeObject(state, list, image, kStoreAtFront);
  return 0;
}

// The image repeated over the area: a Box of the area's size whose fill is the image's tile record. The
// image object itself is destroyed; its handle lives on in the tile record.
long placeTiles(Layout_State *state, Edr_Layout_List *list, const Layout_Fill_Params &params,
                Edr_Layout_StaticObject *image) {
  Edr_Layout_StaticObject *box = Edr_Layout_StaticObject_create(state, LayoutObject_Box, image->object, nullptr, 0);
  auto *tile = static_cast<Edr_Layout_FillTile *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_FillTile)));
  if (box == nullptr || tile == nullptr) {
    Edr_Layout_StaticObject_destroy(box);
    Pal_Mem_free(tile);
    Edr_Layout_StaticObject_destroy(image);
    return layout_err::kNoMemory;
  }
  const BoundingBox &area = params.area;
  box->flags = (box->flags & ~edr_layout_flag::kHidden) | (image->flags & edr_layout_flag::kHidden);
  box->box = {0, 0, widthOf(area), heightOf(area)};
  box->offsetX = area.x0;
  box->offsetY = area.y0;
  Layout_BorderSide none{};
  Edr_Style_setStandardColor(&none.colour, kStandardBlack);
  Edr_Layout_BoxAttrs &b = box->u.box;
  b.left = b.top = b.bottom = b.right = none;
  b.subContainer = nullptr;

  tile->references = 1;
  tile->tileBox = image->box;
  Wasp_Point origin{};
  Layout_Fill_positionTile(&params, &image->box, &origin);
  // The record keeps the origin relative to the Box, which moves with its page content.
  tile->originX = pal::saturate32(int64_t{origin.x} - area.x0);
  tile->originY = pal::saturate32(int64_t{origin.y} - area.y0);
  tile->repeat = params.repeat;
  tile->reserved2[0] = params.reserved[0];
  tile->reserved2[1] = params.reserved[1];
  tile->image.url = image->u.imageUrl;
  tile->image.url.colour.a = params.opacity;
  // Whatever owned the handle before, the image object gives it up to the record.
  tile->ownsImage = image->u.imageUrl.ownsImage;
  tile->image.url.ownsImage = 0;
  image->u.imageUrl.ownsImage = 0;
  b.fill.kind = edr_layout_fill::kTileImageUrl;
  b.fill.value.tile = tile;
  Edr_Layout_storeObject(state, list, box, kStoreAtFront);
  Edr_Layout_StaticObject_destroy(image);
  return 0;
}

// The colour of a gradient stop; kBadGradient for an index beyond the palette, and no colour (false) for a
// palette stop without a palette.
bool stopColour(const Edr_Style_GradientStop &stop, const Edr_Style_Palette *palette, Edr_Style_Color *colour,
                long *err) {
  *err = 0;
  if (!stop.isIndex) {
    *colour = stop.c.color;
    return true;
  }
  if (palette == nullptr) return false;
  const Edr_Style_ColorIndex &index = stop.c.colorIndex;
  if (index.index >= palette->count) {
    *err = kBadGradient;
    return false;
  }
  *colour = Edr_Style_Palette_colors(palette)[index.index];
  colour->a = index.alpha;
  for (const Edr_Style_ColorTransform *t = index.transforms; t != nullptr; t = t->next)
    Edr_Style_Color_transform(colour, t->kind, t->parameter);
  return true;
}

// A table's or cell's box takes its fill from the style; the picture of its fill id is laid later, over
// the inside of its borders, so the parameters get no area yet. A box not placed yet gives a gradient no
// geometry to fit.
long tableFill(Layout_State *, Edr_Style_Context *style, Edr_Layout_StaticObject *box, Layout_Fill_Params **params) {
  *params = nullptr;
  if (box != nullptr && box->kind == LayoutObject_Box) {
    const bool placed = box->box.x0 < box->box.x1 && box->box.y0 < box->box.y1;
    if (long err = Layout_Fill_setFromStyle(&box->u.box.fill, style, placed ? &box->box : nullptr, 0, 0, 0, 0, nullptr);
        err != 0)
      return err;
  }
  int32_t fillId = 0;
  if (!Layout_Style_getNumber(style, P::Edr_Style_PropertyType_WenaxFillId, &fillId) || fillId == 0) return 0;
  return Layout_Fill_Params_create(style, fillId, nullptr, params);
}

struct StyleGuard {
  Gradient_Style *style = nullptr;
  ~StyleGuard() { Gradient_Style_destroy(style); }
};

}  // namespace

long Layout_Fill_Params_create(const Edr_Style_Context *style, int32_t fillId, const BoundingBox *area,
                               Layout_Fill_Params **out) {
  if (long err = newParams(area, out); err != 0) return err;
  Layout_Fill_Params &p = **out;
  p.kind = layout_fill_source::kFillId;
  p.source.fillId = fillId;
  readPosition(style, P::Edr_Style_PropertyType_BackgroundPositionX, &p.xIsLength, &p.x);
  readPosition(style, P::Edr_Style_PropertyType_BackgroundPositionY, &p.yIsLength, &p.y);
  p.repeat = read(style, P::Edr_Style_PropertyType_BackgroundRepeat).kind;
  p.opacity = 255;
  int32_t opacity = 0;
  if (style != nullptr && Layout_Style_getNumber(style, P::Edr_Style_PropertyType_WenaxOpacity, &opacity))
    p.opacity = static_cast<uint8_t>((static_cast<uint32_t>(opacity) * 255u) >> 16);
  return 0;
}

long Layout_Fill_Params_createFromImage(Layout_State *, Image *image, const BoundingBox *area, int repeat,
                                        Layout_Fill_Params **out) {
  if (long err = newParams(area, out); err != 0) return err;
  Layout_Fill_Params &p = **out;
  p.kind = layout_fill_source::kImage;
  p.source.image = image;
  p.xIsLength = 0;
  p.yIsLength = 0;
  p.repeat = repeat != 0 ? V::Edr_Style_PropertyValue_Repeat : 0;
  p.opacity = 255;
  return 0;
}

void Layout_Fill_Params_destroy(Layout_Fill_Params *params) { Pal_Mem_free(params); }

long Layout_Fill_getImage(Layout_State *state, int32_t fillId, Edr_Object *object, Edr_Layout_StaticObject **out) {
  if (out == nullptr) return layout_err::kBadArgument;
  *out = nullptr;
  if (state == nullptr || state->document == nullptr) return 0;
  Edr_Object *group = Edr_Internal_findFillGroup(state->document, fillId);
  if (group == nullptr || Edr_getObjectType(group) != Edr_ObjectType_Group) return 0;
  Edr_Object *primitive = Edr_getFirstObjectInGroup(group);
  if (primitive == nullptr || Edr_getObjectType(primitive) != Edr_ObjectType_ImageUrl) return 0;
  Edr_ImageUrlData *d = Edr_getImageUrlData(primitive);
  if (d == nullptr) return 0;
  if (d->image != nullptr && Image_getDecodeSuccess(d->image)) {
    ObjInfo item{};
    item.object = primitive;
    item.flags = layout_item::kWordBreakBefore;
    Edr_Layout_StaticObject *o = nullptr;
    long err = Layout_makeImageUrlObject(state, &o, &item);
    if (err == kLayout_ImageNothing) return 0;
    if (err != 0) return err;
    if (object != nullptr) o->object = object;
    *out = o;
    return 0;
  }
  if ((d->attribute4 & kLayout_ImageUpdateRequest) == 0) return 0;
  d->attribute4 &= ~kLayout_ImageUpdateRequest;
  return Edr_UpdateQ_image(state->document, primitive, 1);
}

void Layout_Fill_positionTile(const Layout_Fill_Params *params, const BoundingBox *tile, Wasp_Point *origin) {
  const BoundingBox &a = params->area;
  const BoundingBox &t = *tile;
  int64_t x = 0, y = 0;
  if (params->xIsLength)
    x = int64_t{a.x0} + params->x;
  else
    x = int64_t{a.x0} + percentage(widthOf(a), params->x) - (int64_t{t.x0} + percentage(widthOf(t), params->x));
  // Layout y grows upward: the position is measured down from the area's top edge.
  if (params->yIsLength)
    y = int64_t{a.y1} - params->y - heightOf(t);
  else
    y = int64_t{a.y1} - percentage(heightOf(a), params->y) - t.y1 + percentage(heightOf(t), params->y);
  origin->x = pal::saturate32(x);
  origin->y = pal::saturate32(y);
}

long Layout_Fill_addBackground(Layout_State *state, Edr_Layout_List *list, const Layout_Fill_Params *params,
                               Edr_Object *object) {
  if (list == nullptr || params == nullptr) return layout_err::kBadArgument;
  Edr_Layout_StaticObject *image = nullptr;
  if (params->kind == layout_fill_source::kImage) {
    long err = Layout_makeImageUrlObjectFromImage(state, params->source.image, nullptr, object, nullptr, &image);
    if (err == kLayout_ImageNothing) return 0;
    if (err != 0) return err;
    if (image == nullptr) return 0;
    if (params->repeat == 0) return placeOnce(state, list, params->area, image);
  } else if (params->kind == layout_fill_source::kFillId) {
    if (long err = Layout_Fill_getImage(state, params->source.fillId, object, &image); err != 0) return err;
    if (image == nullptr) return 0;
  } else {
    return layout_err::kBadArgument;
  }
  return placeTiles(state, list, *params, image);
}

long Layout_Fill_setFromStyle(Edr_Layout_Fill *fill, const Edr_Style_Context *style, const BoundingBox *box,
                              int transparent, int whiteWhenClear, int forcedTransparent, int usePalette, int *drawn) {
  if (fill == nullptr) return layout_err::kBadArgument;
  const uint16_t colour = read(style, P::Edr_Style_PropertyType_Color).kind;
  const Property gradient = read(style, P::Edr_Style_PropertyType_WenaxGradient);
  // A "GradientFilled" colour gives the gradient to the text, so the box keeps a plain background.
  if (colour != V::Edr_Style_PropertyValue_GradientFilled &&
      gradient.kind == V::Edr_Style_PropertyValue_Kind_Gradient && gradient.p.data.pointer != nullptr) {
    const Edr_Style_Palette *palette = nullptr;
    if (usePalette) {
      const Property p = read(style, P::Edr_Style_PropertyType_WenaxPalette);
      if (p.kind == V::Edr_Style_PropertyValue_Kind_Palette)
        palette = static_cast<const Edr_Style_Palette *>(p.p.data.pointer);
    }
    if (long err = Layout_addGradientFill(fill, static_cast<const Edr_Style_Gradient *>(gradient.p.data.pointer), box,
                                          palette);
        err != 0)
      return err;
    if (drawn != nullptr) *drawn = 1;
    return 0;
  }
  Edr_Layout_Fill_destroy(fill);
  fill->kind = edr_layout_fill::kSolid;
  Edr_Style_Color &c = fill->value.colour;
  if (transparent || forcedTransparent)
    Edr_Style_setStandardColor(&c, kStandardTransparent);
  else if (read(style, P::Edr_Style_PropertyType_BackgroundColor).kind == V::Edr_Style_PropertyValue_Transparent)
    Layout_Style_getColor(style, P::Edr_Style_PropertyType_BackgroundShadingColor, &c, kStandardTransparent);
  else
    Layout_Style_getColor(style, P::Edr_Style_PropertyType_BackgroundColor, &c, kStandardTransparent);
  if (whiteWhenClear && !forcedTransparent && c.a == 0) Edr_Style_setStandardColor(&c, kStandardWhite);
  if (drawn != nullptr && (forcedTransparent || c.a != 0)) *drawn = 1;
  return 0;
}

long Layout_addGradientFill(Edr_Layout_Fill *fill, const Edr_Style_Gradient *gradient, const BoundingBox *box,
                            const Edr_Style_Palette *palette) {
  if (fill == nullptr || gradient == nullptr) return layout_err::kBadArgument;
  Edr_Layout_Fill_destroy(fill);
  fill->kind = edr_layout_fill::kGradient;
  fill->value.gradient = nullptr;
  StyleGuard made;
  if (long err = Gradient_Style_create(&made.style, gradient->count, box); err != 0) return err;
  Gradient_Style &s = *made.style;
  // The model keeps its flag and mode in the words it names units and spread, its kind in the shape, and
  // six geometry words: five values and the word after them.
  if (gradient->units == 0 || gradient->units == 1) s.flag = gradient->units;
  if (gradient->spread >= 0 && gradient->spread <= 2) s.mode = gradient->spread;
  const int32_t *g = gradient->geometry;
  switch (gradient->shape) {
    case Edr_Style_GradientShape_Linear:
      s.kind = Gradient_Kind_Linear;
      s.g0 = g[0], s.g1 = g[1], s.g2 = g[2], s.g3 = g[3];
      s.linearFlag = gradient->word;
      break;
    case Edr_Style_GradientShape_Square:
      s.kind = Gradient_Kind_Rectangular;
      s.g0 = g[0], s.g1 = g[1], s.g2 = g[2], s.g3 = g[3];
      break;
    case Edr_Style_GradientShape_Radial:
      s.kind = Gradient_Kind_Circular;
      s.g0 = g[0], s.g1 = g[1], s.g2 = g[2], s.g3 = g[3];
      s.linearFlag = g[4];
      break;
    default:
      break;
  }
  const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(gradient);
  for (int32_t i = 0; i < s.stopCount; ++i) {
    Edr_Style_Color colour{};
    long err = 0;
    if (!stopColour(stops[i], palette, &colour, &err)) {
      if (err != 0) return err;
      // Palette colours without a palette cannot be resolved: the box gets a plain fill instead.
      fill->kind = edr_layout_fill::kSolid;
      std::memset(&fill->value, 0, sizeof(fill->value));
      return 0;
    }
    const Gradient_Stop stop = {stops[i].position, Edr_Style_Color_getRgba(&colour)};
    if (long e = Gradient_StyleStops_fill(made.style, i, &stop); e != 0) return e;
  }
  return Gradient_Fill_create(&fill->value.gradient, made.style, box);
}

void Layout_installFills(void) {
  Layout_Hooks *h = Layout_getHooks();
  h->tableFill = tableFill;
  h->fillParamsDestroy = Layout_Fill_Params_destroy;
}
