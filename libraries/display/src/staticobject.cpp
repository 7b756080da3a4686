// Static layout objects: kinds, creation from a style, destruction by kind, moves, box attribute copies and
// the kinds' bounding boxes.
#include "display/staticobject.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "display/clip.h"
#include "display/displaycont.h"
#include "display/render_types.h"
#include "display/services.h"
#include "display_internal.h"
#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/figure.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

namespace {

// The draw and cost slots of the kinds the renderer draws: each forwards to the operation the renderer
// installed, and without one draws nothing and costs nothing.
template <LayoutObject_DrawFn Edr_Layout_RendererServices::*Slot>
long forwardDraw(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                 const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                 uint64_t *report) {
  // The services are looked up on each call, not kept with the object, so a renderer installed or
  // removed later takes effect for objects that already exist.
  const Edr_Layout_RendererServices *r = Edr_Layout_rendererServices();
  if (r == nullptr || r->*Slot == nullptr) return 0;
  return (r->*Slot)(ctx, o, visible, transform, target, options, report);
}

// Same forwarding as the draw slot, but the missing operation also has to give a result: the cost
// is written as 0, so a caller that adds costs up never reads an unset number. Slot is a template
// argument, which gives each kind a plain function pointer of its own that needs no context.
template <LayoutObject_CostFn Edr_Layout_RendererServices::*Slot>
long forwardCost(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                 const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                 int32_t *cost) {
  const Edr_Layout_RendererServices *r = Edr_Layout_rendererServices();
  if (r == nullptr || r->*Slot == nullptr) {
    if (cost != nullptr) *cost = 0;
    return 0;
  }
  return (r->*Slot)(ctx, o, visible, transform, target, options, cost);
}

// Compact paths are drawn by the graphics library itself, which reads the object through the hooks the
// renderer installs.
long drawCompactPath(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                     const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                     uint64_t *) {
  // The target is unpacked below, so it must exist for drawing. The cost version accepts null
  // instead.
  if (target == nullptr) return edr_layout_err::kBadArgument;
  Wasp_Target t = {target->screen, target->clip, target->originX, target->originY};
  return CompactPath_draw(ctx, o, visible, transform, &t, options);
}

// Costing may happen before there is anything to draw on, so a null target is replaced by an
// all-zero one instead of being refused.
long costCompactPath(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                     const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                     int32_t *cost) {
  Wasp_Target t = {};
  if (target != nullptr) t = {target->screen, target->clip, target->originX, target->originY};
  return CompactPath_cost(ctx, o, visible, transform, &t, options, cost);
}

// The grid kind forwards to the grid layout's operations in the same way.
long drawCompactTable(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                      const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                      uint64_t *report) {
  const Edr_Layout_CompactTableServices *c = Edr_Layout_compactTableServices();
  if (c == nullptr || c->draw == nullptr) return 0;
  return c->draw(ctx, o, visible, transform, target, options, report);
}

// A missing grid layout costs 0, as a missing renderer does, and the cost pointer may then be
// null.
long costCompactTable(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                      const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                      int32_t *cost) {
  const Edr_Layout_CompactTableServices *c = Edr_Layout_compactTableServices();
  if (c == nullptr || c->cost == nullptr) {
    if (cost != nullptr) *cost = 0;
    return 0;
  }
  return c->cost(ctx, o, visible, transform, target, options, cost);
}

// Without the hook the call succeeds and leaves the box as the caller passed it, so the caller
// must have put a usable box there first.
long boxCompactTable(WenaxContext *ctx, Edr_Layout_StaticObject *o, BoundingBox *box) {
  const Edr_Layout_CompactTableServices *c = Edr_Layout_compactTableServices();
  if (c == nullptr || c->getBBox == nullptr) return 0;
  return c->getBBox(ctx, o, box);
}

long forwardPathCheckPoint(WenaxContext *ctx, Edr_Layout_StaticObject *o, const Wasp_Transform *transform,
                           Renderer_Target *target, int32_t x, int32_t y, int32_t pointX, int32_t pointY,
                           int32_t *hit) {
  // The answer is cleared before the hook is looked for, so a missing renderer reads as a miss and
  // not as a leftover value.
  if (hit != nullptr) *hit = 0;
  const Edr_Layout_RendererServices *r = Edr_Layout_rendererServices();
  if (r == nullptr || r->pathCheckPoint == nullptr) return 0;
  return r->pathCheckPoint(ctx, o, transform, target, x, y, pointX, pointY, hit);
}

long uiCheckPoint(WenaxContext *, Edr_Layout_StaticObject *o, const Wasp_Transform *, Renderer_Target *, int32_t,
                  int32_t, int32_t pointX, int32_t pointY, int32_t *hit) {
  // The two null arguments drop the item and position that the full test can also give; this slot
  // only wants hit or miss.
  return Edr_Renderer_UI_checkPoint(o, Wasp_Point{pointX, pointY}, nullptr, nullptr, hit);
}

using R = Edr_Layout_RendererServices;
// The slots are draw, cost, bounding box and point test, in that order. A null point test means
// the kind has none, so callers must check the slot before they call through it.
constexpr LayoutObject kText = {forwardDraw<&R::textDraw>, forwardCost<&R::textCost>, Edr_Renderer_Text_getBBox,
                                nullptr};
constexpr LayoutObject kPath = {forwardDraw<&R::pathDraw>, forwardCost<&R::pathCost>, Edr_Renderer_Path_getBBox,
                                forwardPathCheckPoint};
constexpr LayoutObject kImage = {forwardDraw<&R::imageDraw>, forwardCost<&R::imageCost>, Edr_Renderer_Image_getBBox,
                                 nullptr};
// Differs from the bitmap picture only in its cost operation. It still has to be a table of its
// own, because the table's address is what tells the two union layouts apart.
constexpr LayoutObject kImageUrl = {forwardDraw<&R::imageDraw>, forwardCost<&R::imageUrlCost>,
                                    Edr_Renderer_Image_getBBox, nullptr};
constexpr LayoutObject kBox = {forwardDraw<&R::boxDraw>, forwardCost<&R::boxCost>, Edr_Renderer_Box_getBBox,
                               nullptr};
constexpr LayoutObject kClip = {Edr_Renderer_Clip_draw, Edr_Renderer_Clip_cost, Edr_Renderer_Clip_getBBox,
                                nullptr};
// Widgets draw once the widget layer exists.
constexpr LayoutObject kUi = {nullptr, nullptr, Edr_Renderer_Widget_getBBox, uiCheckPoint};
constexpr LayoutObject kCompactTable = {drawCompactTable, costCompactTable, boxCompactTable, nullptr};
constexpr LayoutObject kCompactPath = {drawCompactPath, costCompactPath, CompactPath_getBBox, nullptr};

// Objects are allocated as this header plus the part of their own kind, not as the whole union.
// Copying or clearing sizeof(Edr_Layout_StaticObject) bytes could therefore run past the end of a
// block.
constexpr size_t kHeaderSize = offsetof(Edr_Layout_StaticObject, u);

// Pictures larger than this many pixels along a side are measured as if they were this large.
constexpr uint32_t kMaxPictureSide = 32768;
// The resolution assumed for a picture that states none.
constexpr int32_t kDefaultResolution = 96;
// Alternative text sits this far right of and above the picture's corner, and grows by the margin.
constexpr int32_t kAltTextOffsetX = 21480;
constexpr int32_t kAltTextMargin = 3276;

// The sum is made in unsigned arithmetic, where overflow is defined to wrap; the same sum in
// int32_t would be undefined. INT32_MAX + 1 gives INT32_MIN.
int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The number a style gives a property, or the fallback when it gives none.
bool styleNumber(const Edr_Style_Context *style, int32_t id, int32_t *out) {
  // The property's data goes to a 16 byte buffer, of which a number uses the first four. When the
  // kind is not a number, out is left untouched, so callers set their fallback in it before the
  // call.
  uint16_t value = 0;
  unsigned char data[16] = {};
  Edr_Style_getProperty(style, id, &value, data);
  if (value != Edr_Style_PropertyValue_Kind_Number) return false;
  std::memcpy(out, data, sizeof(*out));
  return true;
}

// Turns the style's effects into what the object stores. It only adds the hidden and greyscale
// bits and never clears them, so it expects a freshly created object. Contrast and brightness are
// both written even when the style gives neither, in which case both come out as 0.
void readStyle(Edr_Layout_StaticObject *o, Layout_State *state, Edr_Style_Context *style) {
  const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
  if (l != nullptr && l->styleIsHidden != nullptr && l->styleIsHidden(state, style)) o->flags |= edr_layout_flag::kHidden;
  if (Edr_Style_getProperty(style, Edr_Style_PropertyType_WenaxGrayscaleEffect, nullptr, nullptr) ==
      Edr_Style_PropertyValue_On)
    o->effects |= Edr_Layout_Effect_Greyscale;
  // Zero is the fallback here, and since brightness is a factor in the product below, a style
  // without it adds no brightness.
  int32_t brightness = 0;
  styleNumber(style, Edr_Style_PropertyType_WenaxBrightness, &brightness);
  int32_t contrast = 0;
  // The scaled contrast K: 255 for the neutral 1.0, in 16.16, computed in 32 bits as the values are stored.
  uint32_t k = 255u << 16;
  if (styleNumber(style, Edr_Style_PropertyType_WenaxContrast, &contrast))
    k = static_cast<uint32_t>(contrast) * 255u;
  // Contrast is stored as a distance from neutral. 1.0 (65536) gives 255 - 255 = 0. A half (32768)
  // gives K = 8355840, which divides to 127, so -128 is stored.
  int32_t scaled = static_cast<int32_t>(k);
  o->contrast = scaled / 65536 - 255;
  // Brightness is scaled by a level that grows with the contrast. At neutral contrast the level is
  // 255 + 255 = 510, so a brightness of 0.5 (32768) is stored as 510 * 32768 / 65536 = 255. The
  // product is taken in 64 bits because level times a 16.16 number can exceed 32.
  int32_t level = static_cast<int32_t>(k + (255u << 16)) / 65536;
  o->brightness = static_cast<int32_t>(int64_t{level} * brightness / 65536);
}

void freeBitmap(Wasp_Bitmap *bitmap) {
  if (bitmap == nullptr) return;
  // The bitmap is released through the installed hook and not with Pal_Mem_free, because the
  // bitmap may hold pixels of its own that the hook knows how to release.
  const Edr_Layout_BitmapServices *b = Edr_Layout_bitmapServices();
  if (b != nullptr && b->destroy != nullptr) b->destroy(bitmap);
}

// Frees the image only when this part owns it; a borrowed image stays with its owner. The part's
// fields are not cleared, so the part must not be destroyed again.
void destroyUrlImage(Edr_Layout_ImageUrlPart *part) {
  const Edr_Layout_ImageServices *im = Edr_Layout_imageServices();
  if (part->ownsImage && part->image != nullptr && im != nullptr && im->destroyImage != nullptr)
    im->destroyImage(part->image);
}

void destroyBitmaps(Edr_Layout_ImagePart *part) {
  // One flag covers both the picture and its alpha, so the two must be owned or borrowed together.
  if (!part->ownsBitmaps) return;
  freeBitmap(part->bitmap);
  freeBitmap(part->alpha);
}

// The source is a union and does not record which member is in use. The caller has to pass the
// right choice, or the bytes are read as the wrong layout.
void destroyImageSource(Edr_Layout_ImageSource *source, bool isImage) {
  if (isImage)
    destroyUrlImage(&source->url);
  else
    destroyBitmaps(&source->bitmap);
}

// Drops one reference; the last one frees the record.
bool release(int32_t *references) {
  // fetch_sub gives the count from before the subtraction, so 1 means this was the last holder: 2
  // becomes 1 and returns false, 1 becomes 0 and returns true. The acquire and release ordering
  // makes the other holders' writes visible before the record is freed.
  return std::atomic_ref<int32_t>(*references).fetch_sub(1, std::memory_order_acq_rel) <= 1;
}

// Relaxed order is enough, since the caller already reaches the record through a live reference
// and nothing is freed here.
void retain(int32_t *references) { std::atomic_ref<int32_t>(*references).fetch_add(1, std::memory_order_relaxed); }

void releaseImageFill(Edr_Layout_ImageFill *fill) {
  // Everything below runs for the last holder only. The source goes before the record because it
  // is stored inside it.
  if (fill == nullptr || !release(&fill->references)) return;
  destroyImageSource(&fill->source, fill->sourceIsImage != 0);
  Pal_Mem_free(fill);
}

// The tile does not store its image type, so the kind of the fill that held it decides which union
// member is read. Fills that share a tile must therefore agree on the kind.
void releaseTile(Edr_Layout_FillTile *tile, int32_t kind) {
  if (tile == nullptr || !release(&tile->references)) return;
  // Ownership is kept on the tile, while the shared destroy helpers look at the flag inside the
  // image part. The tile's flag is copied down into the part first, otherwise the helpers would
  // take the image as borrowed and leave it alone.
  if (tile->ownsImage) {
    if (kind == edr_layout_fill::kTileImageUrl) {
      tile->image.url.ownsImage = 1;
      destroyImageSource(&tile->image, true);
    } else {
      tile->image.bitmap.ownsBitmaps = 1;
      destroyImageSource(&tile->image, false);
    }
  }
  Pal_Mem_free(tile);
}

// Text attributes go back to the layout code through its hook and are not freed directly, so how
// they are counted or cached stays its concern.
void releaseTextAttrs(Layout_TextAttrs *attrs) {
  if (attrs == nullptr) return;
  const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
  if (l != nullptr && l->releaseTextAttrs != nullptr) l->releaseTextAttrs(attrs);
}

void destroyPathAttrs(LayoutPathAttrs *attrs) {
  if (attrs == nullptr) return;
  // The dash array is read only for a stroke, since a fill's paint does not hold that pointer. It
  // goes first because it is reached through the attributes freed next.
  if (attrs->stroked) Pal_Mem_free(const_cast<int32_t *>(attrs->paint.stroke.dash));
  Pal_Mem_free(attrs);
}

// The box of the points mapped by the transform (none: the identity).
void mapCorners(BoundingBox *box, const Wasp_Transform *transform) {
  if (transform != nullptr) BoundingBox_transform(box, transform);
}

// A side with style 0 takes no room, whatever width it still carries.
int32_t borderWidth(const Layout_BorderSide &side) { return side.style == 0 ? 0 : side.width; }

// The comparison is unsigned, so one test covers both ends: 40000 becomes 32768, and so does a
// negative side, which reads as a very large number. 0 stays 0.
int32_t clampSide(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return static_cast<int32_t>(u >= kMaxPictureSide ? kMaxPictureSide : u);
}

int32_t imageUrlResolution(Image *image) {
  const Edr_Layout_ImageServices *im = Edr_Layout_imageServices();
  // Two cases are kept apart. If the resolution cannot be asked for, or the query fails, the
  // default 96 is used; if the query succeeds with a number below 1, the result is 1. The result
  // is thus at least 1, which the division in the picture's box relies on.
  int32_t r = 0;
  if (image == nullptr || im == nullptr || im->getDispRes == nullptr || im->getDispRes(image, &r) != 0)
    return kDefaultResolution;
  return r < 1 ? 1 : r;
}

// Decides whether the alternative text adds to the picture's box. It needs a text, an object whose
// second and third attributes are both 0 where it has image data, and an image whose information
// state can be read and is 0. A missing image or hook, or a failed query, counts as no.
bool altTextApplies(Edr_Layout_StaticObject *o) {
  const Edr_Layout_ImageUrlPart &p = o->u.imageUrl;
  if (p.altText == nullptr) return false;
  if (o->object != nullptr && Edr_getObjectType(o->object) == Edr_ObjectType_ImageUrl) {
    const Edr_ImageUrlData *d = Edr_getImageUrlData(o->object);
    if (d != nullptr && (d->attribute2 != 0 || d->attribute3 != 0)) return false;
  }
  const Edr_Layout_ImageServices *im = Edr_Layout_imageServices();
  int32_t state = 0;
  if (p.image == nullptr || im == nullptr || im->getInfoState == nullptr || im->getInfoState(p.image, &state) != 0)
    return false;
  return state == 0;
}

}  // namespace

// A kind is identified by the address of its table. The functions below compare these pointers and
// never the tables' contents, so a copied table would be an unknown kind.
const LayoutObject *const LayoutObject_Text = &kText;
const LayoutObject *const LayoutObject_Path = &kPath;
const LayoutObject *const LayoutObject_Image = &kImage;
const LayoutObject *const LayoutObject_ImageUrl = &kImageUrl;
const LayoutObject *const LayoutObject_Box = &kBox;
const LayoutObject *const LayoutObject_Clip = &kClip;
const LayoutObject *const LayoutObject_UI = &kUi;
const LayoutObject *const LayoutObject_CompactTable = &kCompactTable;
const LayoutObject *const LayoutObject_CompactPath = &kCompactPath;

// Gives the size of the union part the kind uses, or -1 for a pointer that is none of the tables
// above. A new kind has to be added here and in the destroy function: without a size it cannot be
// created, and without a destroy branch its parts are never released.
int32_t Edr_Layout_StaticObject_getStructureSize(const LayoutObject *kind) {
  if (kind == LayoutObject_Text) return sizeof(Edr_Layout_TextPart);
  if (kind == LayoutObject_Path) return sizeof(Edr_Layout_PathPart);
  if (kind == LayoutObject_Image) return sizeof(Edr_Layout_ImagePart);
  if (kind == LayoutObject_ImageUrl) return sizeof(Edr_Layout_ImageUrlPart);
  if (kind == LayoutObject_Box) return sizeof(Edr_Layout_BoxAttrs);
  if (kind == LayoutObject_Clip) return sizeof(Edr_Layout_ClipPart);
  if (kind == LayoutObject_UI) return sizeof(Edr_Layout_UiPart);
  if (kind == LayoutObject_CompactTable) return sizeof(Edr_Layout_CompactTablePart);
  if (kind == LayoutObject_CompactPath) return sizeof(Edr_Layout_CompactPathPart);
  return -1;
}

// Header plus part, without any extra bytes asked for at creation, which the object does not
// record here. An unknown kind is measured as a Box so that the -1 never enters the sum.
size_t Edr_Layout_StaticObject_getBaseSize(const Edr_Layout_StaticObject *object) {
  int32_t size = Edr_Layout_StaticObject_getStructureSize(object->kind);
  return kHeaderSize + (size < 0 ? sizeof(Edr_Layout_BoxAttrs) : static_cast<size_t>(size));
}

// Prepares storage the caller already has. Only the bytes the kind uses are cleared, so a block of
// the base size is enough. Old pointers are overwritten without being released, so the object must
// not own anything at this point. An unknown kind gets a cleared header only.
void Edr_Layout_StaticObject_initialise(Edr_Layout_StaticObject *o, const LayoutObject *kind) {
  int32_t size = Edr_Layout_StaticObject_getStructureSize(kind);
  std::memset(o, 0, kHeaderSize);
  if (size > 0) std::memset(&o->u, 0, static_cast<size_t>(size));
  o->kind = kind;
  o->flags = edr_layout_flag::kInitial;
}

Edr_Layout_StaticObject *Edr_Layout_StaticObject_create(Layout_State *state, const LayoutObject *kind,
                                                        Edr_Object *object, Edr_Style_Context *style,
                                                        size_t extraBytes) {
  int32_t size = Edr_Layout_StaticObject_getStructureSize(kind);
  if (size < 0) return nullptr;
  size_t base = kHeaderSize + static_cast<size_t>(size);
  // The limit is checked before the sum is used, so an excessive request is refused and not passed
  // to the allocator.
  if (extraBytes > display_limit::kMaxExtraBytes) return nullptr;
  // The extra bytes follow the kind's part in the same block and are freed with it. The zeroed
  // block also matters for destruction: parts that were never filled in are null or marked as not
  // owned.
  auto *o = static_cast<Edr_Layout_StaticObject *>(Pal_Mem_calloc(1, base + extraBytes));
  if (o == nullptr) return nullptr;
  o->kind = kind;
  o->flags = edr_layout_flag::kInitial;
  o->object = object;
  // Both are needed to read the style. Without them the object keeps zero effects, contrast and
  // brightness.
  if (state != nullptr && style != nullptr) readStyle(o, state, style);
  return o;
}

// Creates an object from a layout item. The item's fields are opaque here and come through the
// layout hook; without an item or a hook the object is made with no source object and no style.
Edr_Layout_StaticObject *Edr_Layout_StaticObject_createEx(Layout_State *state, const ObjInfo *item,
                                                          const LayoutObject *kind, size_t extraBytes) {
  Edr_Object *object = nullptr;
  Edr_Style_Context *style = nullptr;
  uint32_t itemFlags = 0;
  const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
  if (item != nullptr && l != nullptr && l->itemFields != nullptr) l->itemFields(item, &object, &style, &itemFlags);
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, kind, object, style, extraBytes);
  if (o == nullptr) return nullptr;
  // Both bits are cleared first so that they end up following the item alone, whatever the initial
  // flags hold.
  o->flags &= ~(edr_layout_flag::kItemFlag9 | edr_layout_flag::kItemFlag10);
  if (itemFlags & (1u << 9)) o->flags |= edr_layout_flag::kItemFlag9;
  if (itemFlags & (1u << 10)) o->flags |= edr_layout_flag::kItemFlag10;
  return o;
}

// Releases what the fill holds according to its kind. Gradients belong to one fill and are
// destroyed; images and tiles are counted, so only one reference is dropped.
void Edr_Layout_Fill_destroy(Edr_Layout_Fill *fill) {
  switch (fill->kind) {
    case edr_layout_fill::kGradient:
      if (fill->value.gradient != nullptr) {
        const Edr_Layout_ImageServices *im = Edr_Layout_imageServices();
        if (im != nullptr && im->destroyGradient != nullptr) im->destroyGradient(fill->value.gradient);
      }
      break;
    case edr_layout_fill::kImage:
      releaseImageFill(fill->value.image);
      break;
    case edr_layout_fill::kTileImageUrl:
    case edr_layout_fill::kTileImage:
      releaseTile(fill->value.tile, fill->kind);
      break;
    default:
      break;
  }
  // The fill is left as an empty one, so destroying it again does nothing and it can be filled
  // anew.
  fill->kind = edr_layout_fill::kNone;
  std::memset(&fill->value, 0, sizeof(fill->value));
}

// Releases the parts the kind owns, then the transform, then the block. The object is not taken
// out of any list, so the caller must unlink it first and must read its next pointer before the
// call.
void Edr_Layout_StaticObject_destroy(Edr_Layout_StaticObject *o) {
  if (o == nullptr) return;
  const LayoutObject *k = o->kind;
  if (k == LayoutObject_Path) {
    Edr_Layout_Fill_destroy(&o->u.path.fill);
    destroyPathAttrs(o->u.path.attrs);
    // The path may be shared with its source, so it goes only when this object owns it. The
    // attributes and the fill are released in either case.
    if (o->u.path.ownsPath) Wasp_Path_destroy(o->u.path.path);
  } else if (k == LayoutObject_Text) {
    releaseTextAttrs(o->u.text.attrs);
    // Characters can be borrowed from elsewhere, and the flag tells whether this object has its
    // own copy.
    if (o->flags & edr_layout_flag::kOwnsCharacters) Pal_Mem_free(o->u.text.characters);
  } else if (k == LayoutObject_ImageUrl) {
    destroyUrlImage(&o->u.imageUrl);
  } else if (k == LayoutObject_Image) {
    destroyBitmaps(&o->u.image);
  } else if (k == LayoutObject_UI) {
    releaseTextAttrs(o->u.ui.attrs);
  } else if (k == LayoutObject_CompactTable) {
    const Edr_Layout_CompactTableServices *c = Edr_Layout_compactTableServices();
    Edr_Layout_CompactTablePart &p = o->u.compactTable;
    // The three parts are independent, and each is tested before its hook is called, so a table
    // with borders alone is fine.
    if (c != nullptr) {
      if (p.background != nullptr && c->destroyBackground != nullptr) c->destroyBackground(p.background);
      if (p.borders != nullptr && c->destroyBorders != nullptr) c->destroyBorders(p.borders);
      if (p.rulers != nullptr && c->destroyRulers != nullptr) c->destroyRulers(p.rulers);
    }
  } else if (k == LayoutObject_Box) {
    // A Box gives up its fill only. Its subContainer is not touched, so whoever manages the
    // container has to deal with it.
    Edr_Layout_Fill_destroy(&o->u.box.fill);
  } else if (k == LayoutObject_Clip) {
    Edr_Layout_SubList_destroy(o->u.clip.subList);
  } else if (k == LayoutObject_CompactPath) {
    if (o->u.compactPath.ownsData) Pal_Mem_free(o->u.compactPath.data);
  }
  Pal_Mem_free(o->transform);
  Pal_Mem_free(o);
}

void DisplayObject_destroy(Edr_Layout_StaticObject *o) { Edr_Layout_StaticObject_destroy(o); }

// Moves an object and whatever is positioned along with it. A fixed axis ignores its part of the
// move, and the reduced move is also what the contents get: with a fixed x, a move by (5, 7)
// becomes (0, 7) for the object, its clips and its children.
void Edr_Layout_StaticObject_moveByOffset(Edr_Layout_StaticObject *o, int32_t dx, int32_t dy) {
  if (o->flags & edr_layout_flag::kFixedX) dx = 0;
  if (o->flags & edr_layout_flag::kFixedY) dy = 0;
  if (dx == 0 && dy == 0) return;
  o->offsetX = wrapAdd(o->offsetX, dx);
  o->offsetY = wrapAdd(o->offsetY, dy);
  // Other kinds are placed by their offset alone. A Box can also hold a container or a gradient
  // with positions of their own, which have to be moved as well.
  if (o->kind != LayoutObject_Box) return;
  DisplayCont *sub = o->u.box.subContainer;
  if (sub == nullptr) {
    // A tile's origin is relative to the Box, so only a gradient's geometry has to follow.
    if (o->u.box.fill.kind == edr_layout_fill::kGradient && o->u.box.fill.value.gradient != nullptr) {
      const Edr_Layout_ImageServices *im = Edr_Layout_imageServices();
      if (im != nullptr && im->translateGradient != nullptr) im->translateGradient(o->u.box.fill.value.gradient, dx, dy);
    }
    return;
  }
  // The container's box is worked out afresh from the Box's own box and its total offset, while
  // the clips and children below are shifted by this move only. The offsets must therefore be
  // updated before this line.
  BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &sub->box);
  for (Edr_Layout_Clip *c = sub->clipList; c != nullptr; c = c->next)
    if (c->path != nullptr) Wasp_Path_translate(c->path, dx, dy);
  // Only a container that holds objects can be walked this way, since its first member is a union.
  // Each child applies its own fixed axes, and nested Boxes carry the move further down.
  if (sub->kind == display_cont::kObjects)
    for (Edr_Layout_StaticObject *child = sub->first.objects; child != nullptr; child = child->next)
      Edr_Layout_StaticObject_moveByOffset(child, dx, dy);
}

// Copies the attributes so that both sides can be destroyed on their own as far as the fill goes:
// a gradient is duplicated, images and tiles gain a reference. Other pointers are copied as they
// are. The old contents of the destination are overwritten, not released, so it must not own a
// fill.
long Edr_Layout_BoxAttrs_copy(Edr_Layout_BoxAttrs *destination, const Edr_Layout_BoxAttrs *source) {
  // Copying onto itself would otherwise lose the gradient or count a reference that nobody drops.
  if (destination == source) return 0;
  *destination = *source;
  Edr_Layout_Fill &f = destination->fill;
  switch (f.kind) {
    case edr_layout_fill::kGradient: {
      // The pointer is cleared before the copy is tried. If there is no hook the destination ends
      // up without a gradient and does not share the source's, which would then be destroyed
      // twice.
      f.value.gradient = nullptr;
      const Edr_Layout_ImageServices *im = Edr_Layout_imageServices();
      if (source->fill.value.gradient != nullptr && im != nullptr && im->copyGradient != nullptr)
        return im->copyGradient(source->fill.value.gradient, &f.value.gradient);
      return 0;
    }
    case edr_layout_fill::kImage:
      // The plain copy above has already made a second holder, so the count has to catch up.
      if (f.value.image != nullptr) retain(&f.value.image->references);
      return 0;
    case edr_layout_fill::kTileImageUrl:
    case edr_layout_fill::kTileImage:
      if (f.value.tile != nullptr) retain(&f.value.tile->references);
      return 0;
    default:
      return 0;
  }
}

long Edr_Renderer_Text_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *o, BoundingBox *box) {
  const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
  // Without a layout hook this is a success and the box keeps its incoming value.
  if (l == nullptr || l->textBoundingBox == nullptr) return 0;
  const Edr_Layout_TextPart &t = o->u.text;
  return l->textBoundingBox(ctx, t.attrs, t.characters, static_cast<int32_t>(t.count), o->transform, box);
}

long Edr_Renderer_Path_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *o, BoundingBox *box) {
  const Edr_Layout_PathPart &p = o->u.path;
  // Only 0 (filled) and 1 (stroked) are valid. Anything else is refused here, before it can decide
  // how the paint is read.
  if (p.attrs == nullptr || (p.attrs->stroked != 0 && p.attrs->stroked != 1)) return edr_layout_err::kBadPathAttrs;
  if (p.path == nullptr) {
    *box = BoundingBox_empty;
    return 0;
  }
  // A stroke reaches beyond the path's own outline, so its box needs the stroke's settings as well
  // as the transform.
  if (p.attrs->stroked) return Wasp_Path_getStrokeBox(ctx, p.path, box, o->transform, &p.attrs->paint.stroke);
  return Wasp_Path_getBoundingBox(ctx, p.path, o->transform, box);
}

long Edr_Renderer_Image_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *o, BoundingBox *box) {
  // This function serves both picture kinds, and their parts have different layouts, so the kind
  // has to be settled before the union is read.
  bool url = o->kind == LayoutObject_ImageUrl;
  int32_t w = 0;
  int32_t h = 0;
  int32_t resolution = 0;
  if (url) {
    w = o->u.imageUrl.width;
    h = o->u.imageUrl.height;
    resolution = o->u.imageUrl.resolution;
    // A resolution stored on the object wins, and the image is asked only when there is none.
    if (resolution <= 0) resolution = imageUrlResolution(o->u.imageUrl.image);
  } else {
    const Wasp_Bitmap *b = o->u.image.bitmap;
    if (b != nullptr) {
      w = b->width;
      h = b->height;
    }
    resolution = o->u.image.resolution;
    // The order of preference is the object's own resolution, then the bitmap's, then 96. A
    // missing bitmap leaves both sides at 0, so the picture is measured as a single point.
    if (resolution <= 0 && b != nullptr) resolution = b->resolution;
    if (resolution <= 0) resolution = kDefaultResolution;
  }
  w = clampSide(w);
  h = clampSide(h);
  // Pixels to 16.16 inches in a 32.32 matrix, which keeps the precision of resolutions that do not divide
  // 65536.
  int64_t scale = (int64_t{1} << 48) / resolution;
  // The resolution is above 0 on both branches, so the division holds. At 96 a pixel is 65536 /
  // 96, about 682.67 units, which makes a side of 96 pixels about 65536 units, or one inch.
  Wasp_TransformBig m = {scale, 0, 0, scale, 0, 0};
  if (o->transform != nullptr) Wasp_Transform_updateBigBig(&m, o->transform);
  // All four corners are mapped, since a turned or mirrored picture can have its extremes at any
  // of them.
  Wasp_Point corners[4] = {{0, 0}, {0, h}, {w, h}, {w, 0}};
  for (Wasp_Point &c : corners) Wasp_Transform_transformPointBig(&c, &m);
  BoundingBox_fromPoints(box, corners, 4, 1);
  if (url && altTextApplies(o)) {
    const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
    // Starts empty, so a missing hook fails the size test below and the picture's box stays as it
    // is.
    BoundingBox text = {0, 0, 0, 0};
    if (d != nullptr && d->measureAltText != nullptr) d->measureAltText(ctx, o->u.imageUrl.altText, &text);
    if (text.x0 < text.x1 && text.y0 < text.y1) {
      // A text measured as (0, 0, 1000, 500) first grows to (0, 0, 4276, 3776). Its origin is then
      // set from (21480, 3276) before it is joined to the picture's box.
      text.x1 = wrapAdd(text.x1, kAltTextMargin);
      text.y1 = wrapAdd(text.y1, kAltTextMargin);
      BoundingBox_moveOrigin(&text, wrapAdd(text.x0, kAltTextOffsetX), wrapAdd(text.y0, kAltTextMargin));
      BoundingBox_join(box, &text);
    }
  }
  return 0;
}

// The box is input as well as output: the caller passes the content's box, and the borders are
// added around it. y grows upwards, so the bottom border lowers y0 and the top one raises y1. With
// borders of 2 on every side, (0, 0, 100, 50) becomes (-2, -2, 102, 52), which is then
// transformed.
long Edr_Renderer_Box_getBBox(WenaxContext *, Edr_Layout_StaticObject *o, BoundingBox *box) {
  const Edr_Layout_BoxAttrs &b = o->u.box;
  box->x0 = wrapAdd(box->x0, -borderWidth(b.left));
  box->y0 = wrapAdd(box->y0, -borderWidth(b.bottom));
  box->x1 = wrapAdd(box->x1, borderWidth(b.right));
  box->y1 = wrapAdd(box->y1, borderWidth(b.top));
  mapCorners(box, o->transform);
  return 0;
}

// A clip paints nothing and adds no extent, so the caller's box is kept unchanged and the call
// succeeds.
long Edr_Renderer_Clip_getBBox(WenaxContext *, Edr_Layout_StaticObject *, BoundingBox *) { return 0; }

long Edr_Renderer_Clip_draw(WenaxContext *, Edr_Layout_StaticObject *, const BoundingBox *, const Wasp_Transform *,
                            Renderer_Target *, const Renderer_Options *, uint64_t *) {
  return 0;
}

long Edr_Renderer_Clip_cost(WenaxContext *, Edr_Layout_StaticObject *, const BoundingBox *, const Wasp_Transform *,
                            Renderer_Target *, const Renderer_Options *, int32_t *cost) {
  // The cost is set even though it is zero, so the caller can use it without a check.
  if (cost != nullptr) *cost = 0;
  return 0;
}

// Finds whether a point hits a widget, and optionally which item and position. Each output is
// optional except hit.
long Edr_Renderer_UI_checkPoint(Edr_Layout_StaticObject *o, Wasp_Point point, Edr_Object **hitObject,
                                int32_t *position, int32_t *hit) {
  // The optional outputs are cleared before the arguments are checked, so they are defined even
  // when the call is refused.
  if (hitObject != nullptr) *hitObject = nullptr;
  if (position != nullptr) *position = 0;
  if (hit == nullptr || o == nullptr) return edr_layout_err::kBadArgument;
  *hit = 0;
  if (o->object == nullptr || !Edr_Object_isWidget(o->object)) return 0;
  const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
  if (d == nullptr || d->widgetHitTest == nullptr) return 0;
  Edr_GroupData *g = Edr_getGroupData(o->object);
  // A group without data gives a null widget, which is passed on to the hook as it is.
  auto *widget = static_cast<Widget *>(g != nullptr ? g->managerData : nullptr);
  Edr_Object *item = nullptr;
  int32_t at = 0;
  *hit = d->widgetHitTest(widget, o, point, &item, &at) != 0 ? 1 : 0;
  if (hitObject != nullptr) *hitObject = item;
  if (position != nullptr) *position = at;
  return 0;
}

long Edr_Renderer_Widget_getBBox(WenaxContext *, Edr_Layout_StaticObject *o, BoundingBox *box) {
  // For an object that is no widget, or without a hook, the call succeeds and the box keeps its
  // incoming value.
  if (o->object == nullptr || !Edr_Object_isWidget(o->object)) return 0;
  const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
  if (d == nullptr || d->widgetGetBBox == nullptr) return 0;
  Edr_GroupData *g = Edr_getGroupData(o->object);
  auto *widget = static_cast<Widget *>(g != nullptr ? g->managerData : nullptr);
  long err = d->widgetGetBBox(widget, o, box);
  // On an error the transform is skipped, so a box the hook did not finish is not mapped.
  if (err != 0) return err;
  mapCorners(box, o->transform);
  return 0;
}
