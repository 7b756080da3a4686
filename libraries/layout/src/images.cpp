// Images in layout: ImageUrl and Image objects made from the model's pictures, sized by the style, cropped,
// flipped and turned, and placed on the line.
#include "layout/images.h"

#include <climits>
#include <cstdint>

#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "image/claim.h"
#include "image/image.h"
#include "layout/block.h"
#include "layout/contentwidths.h"
#include "layout/errors.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/paths.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/text.h"
#include "layout/texthooks.h"
#include "layout/utils.h"
#include "layout/valign.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "wasp/bitmap.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// One in 16.16 fixed point: the unit of scales, crop fractions and transform entries here.
constexpr int32_t kUnit = 0x10000;
// Bit 18 of an image's information flags: a side-by-side stereo picture, drawn with its attribute byte.
constexpr uint32_t kStereoInfoBit = 1u << 18;
constexpr uint32_t kStereoAttribute = 0xFF;
// The value written into the focus field of an object's flags for pictures inside a focusable
// group.
constexpr uint32_t kFocusable = 2;

// A missing style reads as 0, the same as Edr_Style_getProperty's value for a property that is not
// set.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

WenaxContext *engineOf(const Layout_State *s) { return s != nullptr ? s->engine : nullptr; }

// The fields every image object takes from its style and its parent group.
void commonFields(Layout_State *s, Edr_Layout_StaticObject *o, const Edr_Style_Context *style, Edr_Object *parent,
                  Edr_Style_Color *colour) {
  if (style == nullptr && s != nullptr && (s->blockFlags & layout_block::kHidden)) o->flags |= edr_layout_flag::kHidden;
  if (parent != nullptr && s != nullptr && s->document != nullptr && !(o->flags & edr_layout_flag::kHidden) &&
      Edr_findFocusableGroup(s->document, parent) != nullptr)
    o->flags = (o->flags & ~edr_layout_flag::kFocusMask) | (kFocusable << edr_layout_flag::kFocusShift);
  *colour = Edr_Style_Color{0, 0, 0, 255};
  int32_t opacity = 0;
  if (Layout_Style_getNumber(style, P::Edr_Style_PropertyType_WenaxOpacity, &opacity)) {
    // Opacity is 16.16, so 0x8000 gives 32768 * 255 / 65536, cut to 127. Values below 0 or above
    // one are held to 0 and 255; without an opacity the picture stays opaque.
    int64_t a = (int64_t{opacity} * 255) >> 16;
    colour->a = static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a);
  }
}

// The text is borrowed from the group's extras, so it lives as long as the group does.
const char16_t *altTextOf(Edr_Object *parent) {
  if (parent == nullptr || Edr_getObjectType(parent) != Edr_ObjectType_Group) return nullptr;
  const Edr_GroupData *g = Edr_getGroupData(parent);
  return g != nullptr && g->extras != nullptr ? g->extras->altText : nullptr;
}

// The kind's box; an empty one counts as nothing to show.
long measure(WenaxContext *ctx, Edr_Layout_StaticObject *o) {
  if (o->kind->getBBox == nullptr || o->kind->getBBox(ctx, o, &o->box) != 0) return kLayout_ImageNothing;
  return o->box.x1 > o->box.x0 && o->box.y1 > o->box.y0 ? 0 : kLayout_ImageNothing;
}

// Replaces the object's transform and measures it again.
long setTransform(WenaxContext *ctx, Edr_Layout_StaticObject *o, const Wasp_Transform &t) {
  Pal_Mem_free(o->transform);
  o->transform = nullptr;
  if (Wasp_Transform_dup(&t, &o->transform) != 0) return layout_err::kNoMemory;
  return o->kind->getBBox != nullptr ? o->kind->getBBox(ctx, o, &o->box) : 0;
}

// Fills the crops in the order left, bottom, right, top, which the fill, the image object and
// placeCroppedBitmap share. Values are 16.16 fractions of a side. The result is the four values
// or-ed together, so it is nonzero as soon as one side is cropped, even by a negative amount.
int32_t crops(const Edr_Style_Context *style, int32_t out[4]) {
  static constexpr int32_t kSides[4] = {P::Edr_Style_PropertyType_ClipLeft, P::Edr_Style_PropertyType_ClipBottom,
                                        P::Edr_Style_PropertyType_ClipRight, P::Edr_Style_PropertyType_ClipTop};
  int32_t any = 0;
  for (int i = 0; i < 4; ++i) {
    // Zeroed first so that a side the style does not mention counts as uncropped.
    out[i] = 0;
    Layout_Style_getNumber(style, kSides[i], &out[i]);
    any |= out[i];
  }
  return any;
}

bool hasNegative(const int32_t crop[4]) { return crop[0] < 0 || crop[1] < 0 || crop[2] < 0 || crop[3] < 0; }

// A rectangle of the image's size filled with the picture, so that a turn or skew of the content it lies in
// can turn the picture with it. The image object stays the caller's; the crops that are positive go to the
// fill.
long pictureFilledPath(Layout_State *s, const ObjInfo *item, const Edr_Layout_StaticObject *image,
                       const int32_t crop[4], Edr_Layout_StaticObject **out) {
  *out = nullptr;
  Wasp_Path *path = nullptr;
  if (long err = Wasp_Path_create(&path, Wasp_Path_DefaultResolution); err != 0) return err;
  // The rectangle starts at zero because the image's position is carried over separately through
  // the offsets at the end.
  const BoundingBox rect = {0, 0, pal::saturate32(int64_t{image->box.x1} - image->box.x0),
                            pal::saturate32(int64_t{image->box.y1} - image->box.y0)};
  LayoutPathAttrs *attrs = nullptr;
  long err = Wasp_Path_box(path, &rect);
  if (err == 0) err = LayoutPathAttrs_create(item != nullptr ? item->style : nullptr, 0, &attrs);
  auto *fill = err == 0 ? static_cast<Edr_Layout_ImageFill *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ImageFill))) : nullptr;
  if (err == 0 && fill == nullptr) err = layout_err::kNoMemory;
  if (err == 0) {
    fill->references = 1;
    fill->sourceIsImage = image->kind == LayoutObject_ImageUrl ? 1 : 0;
    if (fill->sourceIsImage) {
      // The source is copied by value and the ownership mark cleared on the copy alone. The caller
      // destroys the image object soon after, and the fill must not claim the picture a second
      // time.
      fill->source.url = image->u.imageUrl;
      fill->source.url.ownsImage = 0;
    } else {
      fill->source.bitmap = image->u.image;
      fill->source.bitmap.ownsBitmaps = 0;
    }
    // Negative crops become 0 here; processLeaf leaves those on the image object instead.
    for (int i = 0; i < 4; ++i) fill->crop[i] = crop != nullptr && crop[i] > 0 ? crop[i] : 0;
    err = Layout_PathObject_create(s, engineOf(s), out, path, item, fill, attrs, nullptr, Edr_Style_Color{0, 0, 0, 255});
  }
  // Until the path object exists, the fill, the attributes and the path belong to this function,
  // and one exit frees them whichever step failed.
  if (err != 0) {
    Pal_Mem_free(fill);
    LayoutPathAttrs_destroy(attrs);
    Wasp_Path_destroy(path);
    return err;
  }
  (*out)->u.path.ownsPath = 1;
  (*out)->offsetX = image->offsetX;
  (*out)->offsetY = image->offsetY;
  return 0;
}

// Layout runs under the tree's read lock, which keeps the parent in place.
Edr_Object *parentOf(Edr_Object *object) { return object != nullptr ? object->parent : nullptr; }

// Adds margin, border and padding on each side in 64 bits, so the sum can't wrap. The state must
// not be null, as its line width is read unchecked.
void edgeSums(Layout_State *s, const Edr_Style_Context *style, int32_t *left, int32_t *right) {
  Layout_Edges m{}, b{}, p{};
  Layout_Style_getMargins(style, &m, &b, &p, s->lineWidth);
  *left = pal::saturate32(int64_t{m.left} + b.left + p.left);
  *right = pal::saturate32(int64_t{m.right} + b.right + p.right);
}

// The cropped-bitmap road: the bitmap drawn larger, shifted, under a clip of the style's size.
long placeCroppedBitmap(Layout_State *s, Edr_Layout_StaticObject *o, const Edr_Style_Context *style,
                        const int32_t crop[4], int32_t w, int32_t h) {
  const int64_t l = crop[0], b = crop[1], r = crop[2], t = crop[3];
  // Crops of a whole side or more leave nothing to draw.
  if (l + r >= kUnit || b + t >= kUnit) {
    Edr_Layout_StaticObject_destroy(o);
    return 0;
  }
  // The size the whole bitmap needs so that its uncropped part fills the given size, rounded to
  // nearest. A width of 200 with a quarter cut from both left and right keeps half, so the whole
  // is 400 wide and moves by -100; the clip then shows its middle 200. A negative crop makes the
  // whole smaller: -0x4000 on the left alone gives 160, moved by +40.
  auto full = [](int32_t size, int64_t cut) -> int64_t {
    int64_t keep = kUnit - cut;
    return keep == 0 ? 0 : ((int64_t{size} << 16) + keep / 2) / keep;
  };
  int64_t F = w, G = h, shiftX = 0, shiftY = 0;
  if (l != 0 || r != 0) {
    F = full(w, l + r);
    shiftX = -((F * l) >> 16);
  }
  if (b != 0 || t != 0) {
    G = full(h, b + t);
    shiftY = -((G * b) >> 16);
  }
  Wasp_Path *box = nullptr;
  long err = Wasp_Path_create(&box, Wasp_Path_DefaultResolution);
  BoundingBox rect = {0, 0, w, h};
  if (err == 0) err = Wasp_Path_box(box, &rect);
  if (err == 0) {
    Edr_Layout_Clip clip{};
    clip.path = box;
    // Taken from the line start before the line is advanced below; the object's own offset uses
    // the same starting point.
    clip.offsetX = s->current.lineStartX;
    err = Edr_Layout_List_push(s->inlineList, &clip);
  }
  Wasp_Path_destroy(box);
  if (err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  o->offsetX = pal::saturate32(int64_t{s->current.lineStartX} + shiftX);
  o->offsetY = pal::saturate32(shiftY);
  // From the push above to the pop below there is no early return: a clip left on the list would
  // also cut the objects that follow. An error here is kept and returned after the pop.
  err = Layout_StaticObject_transform(s->engine, o, pal::saturate32(F), pal::saturate32(G));
  if (err == kLayout_ImageNothing) err = 0;
  if (valueOf(style, P::Edr_Style_PropertyType_Direction) == V::Edr_Style_PropertyValue_Rtl)
    s->current.lineEndX = pal::saturate32(int64_t{s->current.lineEndX} - w);
  else
    s->current.lineStartX = pal::saturate32(int64_t{s->current.lineStartX} + w);
  Edr_Layout_List_setZorder(s->inlineList, edr_zorder::kFlow);
  Edr_Layout_storeObject(s, s->inlineList, o, 1);
  long popped = Edr_Layout_List_pop(s->inlineList);
  // The error from the scaling comes first; a failing pop is reported when there was no earlier
  // one.
  return err != 0 ? err : popped;
}

// The common road of Layout_processImage and Layout_processBitmap: make the object, crop, scale,
// fit it to the line, place it and store it. A picture with nothing to show returns 0 and takes no
// room. kLayout_DoesNotFit can mean either that nothing was stored or, in paged flow, that the
// picture was stored although it is too wide.
long processLeaf(Layout_State *s, Layout_Iter *iter, const ObjInfo *item, int32_t limit, int inlinePlacement,
                 bool bitmap, Edr_Layout_StaticObject **placed, int32_t *width) {
  if (placed != nullptr) *placed = nullptr;
  if (width != nullptr) *width = 0;
  if (s == nullptr || item == nullptr || item->object == nullptr || s->inlineList == nullptr)
    return layout_err::kBadArgument;
  const Edr_Style_Context *style = item->style;
  int32_t left = 0, right = 0;
  if (inlinePlacement) edgeSums(s, style, &left, &right);
  Edr_Layout_StaticObject *o = nullptr;
  long err = bitmap ? Layout_makeImageObject(s, &o, item) : Layout_makeImageUrlObject(s, &o, item);
  if (err == kLayout_ImageNothing) return 0;
  if (err != 0) return err;
  int32_t crop[4];
  // In a turned item the picture becomes the fill of a path, so that the turn applies to it.
  const bool imageFill = s->turnedItem != 0;
  const bool anyCrop = crops(style, crop) != 0;
  // Filled paths take the positive crops into their fill; only a negative one stays on the object.
  const bool cropObject = imageFill ? hasNegative(crop) : anyCrop;
  if (cropObject) {
    // A bitmap is cropped through a clip, which needs both sides as lengths; without them it goes
    // on uncropped. This branch leaves placed null and width 0.
    if (bitmap) {
      int32_t w = 0, h = 0;
      if (Layout_Style_getLength(style, P::Edr_Style_PropertyType_Width, &w) &&
          Layout_Style_getLength(style, P::Edr_Style_PropertyType_Height, &h))
        return placeCroppedBitmap(s, o, style, crop, w, h);
    } else {
      // Crops of -100 left and 300 right in a turned item leave -100 on the object, while the 300
      // goes to the fill. Otherwise each crop goes to the object.
      for (int i = 0; i < 4; ++i) o->u.imageUrl.crop[i] = imageFill && crop[i] > 0 ? 0 : crop[i];
    }
  }
  // Scaling comes before flipping and turning because it replaces the object's transform, whereas
  // Layout_Image_applyFlipRotate adds to the one it finds. The zero limit means no upper width.
  err = Layout_applyScalingToImage(s, style, o, 0, 0);
  if (err == 0 && !bitmap) err = Layout_Image_applyFlipRotate(s->engine, style, o);
  if (err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err == kLayout_ImageNothing ? 0 : err;
  }
  if (width != nullptr) *width = o->box.x1;
  // Worked out in 64 bits, as the differences of line positions and the edge sums could overflow
  // 32.
  const int64_t room = int64_t{s->current.lineEndX} - s->current.lineStartX;
  const int64_t needed = int64_t{left} + right + (int64_t{o->box.x1} - o->box.x0);
  long code = 0;
  if (room < needed) {
    // Something already takes part of the line, so the picture is tried again on another one: the
    // object is dropped and the item goes back to the iterator. The cap on repeatCount keeps a
    // picture that fits nowhere from being queued without end.
    if (room < s->lineWidth && limit == INT32_MAX && item->repeatCount <= kLayout_MaxImageRequeues) {
      Edr_Layout_StaticObject_destroy(o);
      if (iter != nullptr)
        if (long e = Layout_Iter_requeueFrom(iter, item); e != 0) return e;
      return kLayout_DoesNotFit;
    }
    // Paged flow keeps the oversized picture at its size, places it and reports the misfit
    // afterwards through the code.
    if (s->flowMode == kLayout_FlowPaged) {
      code = kLayout_DoesNotFit;
    } else if (limit < INT32_MAX && limit > room) {
      Edr_Layout_StaticObject_destroy(o);
      return kLayout_DoesNotFit;
    } else if (Layout_Image_scaleToFit(s, o, style, left, right, limit) != 0) {
      Edr_Layout_StaticObject_destroy(o);
      return kLayout_DoesNotFit;
    }
  }
  // Inline pictures are placed with their edge sums at the end of the line that the run's
  // direction calls for. Others go to the line start, which then moves on by the width of the box.
  if (inlinePlacement) {
    Layout_Utils_placeInlineObject(o, (item->flags & layout_item::kRtlRun) != 0, &s->current.lineStartX,
                                   &s->current.lineEndX, left, right);
  } else {
    o->offsetX = s->current.lineStartX;
    s->current.lineStartX = pal::saturate32(int64_t{s->current.lineStartX} + (int64_t{o->box.x1} - o->box.x0));
  }
  // Done after the last change of size, and before the path is made, because pictureFilledPath
  // copies the offsets.
  Layout_getVerticalAlignment(s, style, o);
  bool replaced = false;
  if (imageFill) {
    Edr_Layout_StaticObject *path = nullptr;
    err = pictureFilledPath(s, item, o, anyCrop ? crop : nullptr, &path);
    // The fill borrows the picture, not the object, so the object can go as soon as the path
    // exists, or when making it failed.
    Edr_Layout_StaticObject_destroy(o);
    if (err != 0) return err;
    o = path;
    replaced = true;
    // A turned picture counts as placed, so a misfit noted for paged flow is dropped.
    code = 0;
  }
  Edr_Layout_List_setZorder(s->inlineList, edr_zorder::kFlow);
  Edr_Layout_storeObject(s, s->inlineList, o, 1);
  // The list has the object by now; the caller gets a pointer to look at, not to destroy. For a
  // turned item it stays null, since the stored object is a path and not an image.
  if (placed != nullptr && !replaced) *placed = o;
  // A misfit skips the access key hint, although the picture itself is in the list.
  if (code != 0) return code;
  Layout_TextHooks *h = Layout_getTextHooks();
  if (h->addAccessKeyHint == nullptr) return 0;
  return h->addAccessKeyHint(s, item, s->inlineList, Wasp_Point{o->offsetX, o->offsetY}, &o->box);
}

// Makes an object for positioned content without touching the line. If making it fails, the makers
// have already left the pointer null, so handing it on passes null together with the error.
long makePositioned(Layout_State *s, Edr_Layout_StaticObject **out, const ObjInfo *item, bool bitmap) {
  *out = nullptr;
  Edr_Layout_StaticObject *o = nullptr;
  long err = bitmap ? Layout_makeImageObject(s, &o, item) : Layout_makeImageUrlObject(s, &o, item);
  if (err != 0 || s == nullptr || !s->turnedItem) {
    *out = o;
    return err;
  }
  int32_t crop[4];
  const bool anyCrop = crops(item->style, crop) != 0;
  err = pictureFilledPath(s, item, o, anyCrop ? crop : nullptr, out);
  Edr_Layout_StaticObject_destroy(o);
  return err;
}

}  // namespace

// The picture is borrowed from the model and must outlive the object. Each failure after the
// object is created destroys it and leaves the output null.
long Layout_makeImageUrlObjectFromImage(Layout_State *s, Image *image, Edr_Style_Context *style, Edr_Object *object,
                                        Edr_Object *parent, Edr_Layout_StaticObject **out) {
  *out = nullptr;
  if (image == nullptr) return kLayout_ImageNothing;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(s, LayoutObject_ImageUrl, object, style, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  Edr_Layout_ImageUrlPart &part = o->u.imageUrl;
  part.image = image;
  part.ownsImage = 0;
  commonFields(s, o, style, parent, &part.colour);
  part.altText = altTextOf(parent);
  Image_Info info{};
  uint32_t flags = 0;
  // A picture whose size is not known yet, or is zero on a side, is treated as nothing to show.
  if (Image_getInfo(image, &info, nullptr, &flags) != 0 || !info.dimensionsKnown || info.width == 0 ||
      info.height == 0) {
    Edr_Layout_StaticObject_destroy(o);
    return kLayout_ImageNothing;
  }
  part.width = pal::saturate32(info.width);
  part.height = pal::saturate32(info.height);
  // The display resolution is asked first, then the one in the picture's information; the default
  // is the last resort. The result is above zero in each case.
  int32_t resolution = 0;
  if (Image_getDispRes(image, &resolution) != 0 || resolution <= 0) resolution = pal::saturate32(info.resolution);
  // A picture that states no resolution of its own is shown at the usual screen resolution.
  part.resolution = resolution > 0 ? resolution : kLayout_DefaultImageResolution;
  if (flags & kStereoInfoBit)
    o->flags = (o->flags & ~edr_layout_flag::kImageAttributeMask) |
               (kStereoAttribute << edr_layout_flag::kImageAttributeShift);
  // Measured last, once the pixel size and resolution that determine the box are in place.
  if (long err = measure(engineOf(s), o); err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  *out = o;
  return 0;
}

// The bitmap counterpart of the maker above. Both bitmaps are borrowed; the alpha may be null, the
// colour bitmap may not.
long Layout_makeImageObjectFromBitmap(Layout_State *s, Wasp_Bitmap *bitmap, Wasp_Bitmap *alpha,
                                      Edr_Style_Context *style, Edr_Object *object, Edr_Object *parent,
                                      Edr_Layout_StaticObject **out) {
  *out = nullptr;
  if (bitmap == nullptr) return kLayout_ImageNothing;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(s, LayoutObject_Image, object, style, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  Edr_Layout_ImagePart &part = o->u.image;
  part.bitmap = bitmap;
  part.alpha = alpha;
  part.ownsBitmaps = 0;
  part.resolution = bitmap->resolution;
  commonFields(s, o, style, parent, &part.colour);
  if (long err = measure(engineOf(s), o); err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  *out = o;
  return 0;
}

// Takes the picture from a model object of the ImageUrl type. Another type, or data without a
// picture, is reported as nothing to show, which processLeaf turns into success.
long Layout_makeImageUrlObject(Layout_State *s, Edr_Layout_StaticObject **out, const ObjInfo *item) {
  *out = nullptr;
  if (item == nullptr || item->object == nullptr || Edr_getObjectType(item->object) != Edr_ObjectType_ImageUrl)
    return kLayout_ImageNothing;
  const Edr_ImageUrlData *d = Edr_getImageUrlData(item->object);
  if (d == nullptr || d->image == nullptr) return kLayout_ImageNothing;
  return Layout_makeImageUrlObjectFromImage(s, d->image, item->style, item->object, parentOf(item->object), out);
}

long Layout_makeImageObject(Layout_State *s, Edr_Layout_StaticObject **out, const ObjInfo *item) {
  *out = nullptr;
  if (item == nullptr || item->object == nullptr || Edr_getObjectType(item->object) != Edr_ObjectType_Bitmap)
    return kLayout_ImageNothing;
  const Edr_BitmapData *d = Edr_getBitmapData(item->object);
  // The first bitmap is the colour and must exist; the second is the alpha and is passed on even
  // when it is null.
  if (d == nullptr || d->bitmaps[0] == nullptr) return kLayout_ImageNothing;
  return Layout_makeImageObjectFromBitmap(s, d->bitmaps[0], d->bitmaps[1], item->style, item->object,
                                          parentOf(item->object), out);
}

// Makes an image object outside a layout run: there is no state or style, and the rectangle gives
// both position and size. The bitmaps stay the caller's, which is why Layout_createImageObj marks
// its own copy as owned afterwards.
long Layout_createImageObjFromBitmap(WenaxContext *ctx, Wasp_Bitmap *bitmap, Wasp_Bitmap *alpha, Edr_Object *object,
                                     uint32_t attribute, const BoundingBox *rect, Edr_Layout_StaticObject **out) {
  if (out == nullptr) return layout_err::kBadArgument;
  *out = nullptr;
  if (bitmap == nullptr || rect == nullptr) return layout_err::kBadArgument;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Image, object, nullptr, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  o->offsetX = rect->x0;
  o->offsetY = rect->y0;
  // The attribute is masked after the shift, so one too large for the field can't spill into the
  // neighbouring flags.
  o->flags = (o->flags & ~edr_layout_flag::kImageAttributeMask) |
             ((attribute << edr_layout_flag::kImageAttributeShift) & edr_layout_flag::kImageAttributeMask);
  Edr_Layout_ImagePart &part = o->u.image;
  part.bitmap = bitmap;
  part.alpha = alpha;
  part.ownsBitmaps = 0;
  // One pixel to one unit: the scaling to the rectangle gives the size.
  part.resolution = kUnit;
  part.colour = Edr_Style_Color{0, 0, 0, 255};
  // The natural box is needed first, because the scaling divides by it. A bitmap 50 pixels wide is
  // 50 units here, and a rectangle 200 wide gives a scale of 4.
  long err = o->kind->getBBox(ctx, o, &o->box);
  if (err == 0)
    err = Layout_StaticObject_transform(ctx, o, pal::saturate32(int64_t{rect->x1} - rect->x0),
                                        pal::saturate32(int64_t{rect->y1} - rect->y0));
  if (err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  *out = o;
  return 0;
}

// Draws from a private copy of the picture's colour bitmap, so the object does not depend on the
// claim once this returns.
long Layout_createImageObj(WenaxContext *ctx, Image *image, Edr_Object *object, uint32_t attribute,
                           const BoundingBox *rect, Edr_Layout_StaticObject **out) {
  if (out == nullptr) return layout_err::kBadArgument;
  *out = nullptr;
  if (image == nullptr || rect == nullptr) return layout_err::kBadArgument;
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr, *copy = nullptr;
  int32_t status = 0;
  Image_Claim *claim = nullptr;
  long err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &colour, &alpha,
                         &status, &claim);
  if (err == 0 && colour == nullptr) err = kLayout_ImageNothing;
  if (err == 0) err = Wasp_Bitmap_copy(colour, &copy);
  // Released before the error is looked at, so the claim is given back on failure too. This is
  // possible because the pixels have been copied by then.
  Image_release(nullptr, claim);
  if (err != 0) return err;
  err = Layout_createImageObjFromBitmap(ctx, copy, nullptr, object, attribute, rect, out);
  // The object did not own the bitmap yet, so destroying it left the copy alone and it has to be
  // freed here. Ownership passes to the object after success, so the copy is freed once.
  if (err != 0) {
    Wasp_Bitmap_destroy(copy);
    return err;
  }
  (*out)->u.image.ownsBitmaps = 1;
  return 0;
}

long Layout_makePositionedImageUrlObject(Layout_State *s, Edr_Layout_StaticObject **out, const ObjInfo *item) {
  return makePositioned(s, out, item, false);
}

long Layout_makePositionedImageObject(Layout_State *s, Edr_Layout_StaticObject **out, const ObjInfo *item) {
  return makePositioned(s, out, item, true);
}

// Reports the width a picture adds to its paragraph's content widths. It builds a throwaway object
// through the same maker and scaling as real layout, then destroys it; nothing is placed. Objects
// of another type add nothing, and neither does a picture with nothing to show.
long Layout_Image_getWidth(WidthsState *widths, const ObjInfo *item) {
  if (widths == nullptr || item == nullptr || item->object == nullptr) return 0;
  if (Edr_getObjectType(item->object) != Edr_ObjectType_ImageUrl) return 0;
  Layout_State *s = widths->layout;
  Edr_Layout_StaticObject *o = nullptr;
  long err = Layout_makeImageUrlObject(s, &o, item);
  if (err == 0) {
    const Edr_Style_Context *style = item->style;
    // Percentages have no area to refer to here: they keep the natural size.
    err = Layout_applyScalingToImage(s, style, o, 0, 1);
    if (err == 0) {
      int32_t left = 0, right = 0;
      if (s != nullptr) edgeSums(s, style, &left, &right);
      const int32_t w = pal::saturate32(int64_t{o->box.x1} - o->box.x0 + left + right);
      // The breaks on both sides let the picture stand alone on a line. A picture 120 wide with
      // edges of 5 each side counts as a word of 130, and the line grows by the same amount.
      WidthsState_allowBreak(widths);
      WidthsState_continueWord(widths, w);
      WidthsState_continueLine(widths, w);
      WidthsState_allowBreak(widths);
    }
    Edr_Layout_StaticObject_destroy(o);
  }
  return err == kLayout_ImageNothing ? 0 : err;
}

// Scales the object so that its box gets the target size; a negative side means not given and
// follows the other in proportion. A box of 400 by 200 with w 200 and h -1 gets 0.5 both ways and
// becomes 200 by 100. The far corner is used as the size, so the box must start at zero, and it
// must be measured without a transform, because the new one replaces the old.
long Layout_StaticObject_transform(WenaxContext *ctx, Edr_Layout_StaticObject *o, int32_t w, int32_t h) {
  if (o == nullptr) return layout_err::kBadArgument;
  const int64_t W = o->box.x1, H = o->box.y1;
  int64_t sx = 0, sy = 0;
  if (w >= 0 && h >= 0) {
    // These tests keep the divisions below from dividing by zero. A box with one empty side takes
    // its scale from the other side.
    if (W == 0 && H == 0) return 0;
    if (H == 0) {
      sx = sy = (int64_t{w} << 16) / W;
    } else if (W == 0) {
      sx = sy = (int64_t{h} << 16) / H;
    } else {
      sx = (int64_t{w} << 16) / W;
      sy = (int64_t{h} << 16) / H;
    }
  } else if (h >= 0) {
    if (H == 0) return 0;
    sx = sy = int64_t{h} * kUnit / H;
  } else if (w >= 0) {
    if (W == 0) return 0;
    sx = sy = (int64_t{w} << 16) / W;
  } else {
    return 0;
  }
  // The scales sit on the diagonal. They are worked out in 64 bits, and one too large for 16.16 is
  // held at the limit.
  const Wasp_Transform t = {pal::saturate32(sx), 0, 0, pal::saturate32(sy), 0, 0};
  if (long err = setTransform(ctx, o, t); err != 0) return err;
  // The box stays as the transform makes it: a target below it is only widened to it, never the box cut.
  return o->box.x1 > o->box.x0 && o->box.y1 > o->box.y0 ? 0 : kLayout_ImageNothing;
}

long Layout_applyScalingToImage(Layout_State *s, const Edr_Style_Context *style, Edr_Layout_StaticObject *o,
                                int32_t limit, int noArea) {
  if (o == nullptr) return layout_err::kBadArgument;
  const int32_t W = o->box.x1, H = o->box.y1;
  // An empty box can't be scaled to a size, so it is reported before a division could meet it.
  if (W <= 0 || H <= 0) return kLayout_ImageNothing;
  int32_t reference = kLayout_KeepTarget;
  if (!noArea && s != nullptr && s->packer != nullptr) {
    const BoundingBox *area = Packer_getLayoutArea(s->packer);
    reference = pal::saturate32(int64_t{area->x1} - area->x0);
  }
  int32_t w = W, h = H;
  const bool gotW = Layout_Style_getRelOrAbsLength(style, P::Edr_Style_PropertyType_Width, &w, reference) != 0;
  const bool gotH = Layout_Style_getRelOrAbsLength(style, P::Edr_Style_PropertyType_Height, &h, reference) != 0;
  // Without a size in the style the picture keeps its natural one, and its transform is left
  // alone.
  if (!gotW && !gotH) return 0;
  const int64_t across = w > 0 ? w : W;
  // Shrinks the height by the same factor as the width: 300 by 150 with a limit of 100 becomes 100
  // by 50. The height is worked out first, from the width before it is cut.
  if (limit > 0 && limit < across) {
    h = pal::saturate32(int64_t{limit} * (h > 0 ? h : H) / across);
    w = limit;
  }
  // A side the style does not give is passed as -1, which makes Layout_StaticObject_transform keep
  // the proportions.
  return Layout_StaticObject_transform(engineOf(s), o, gotW ? w : -1, gotH ? h : -1);
}

// Adds the style's mirroring and turning to the transform the object already has, so it belongs
// after the scaling. Turns of 90, 180 and 270 degrees are carried out; another angle is ignored.
long Layout_Image_applyFlipRotate(WenaxContext *ctx, const Edr_Style_Context *style, Edr_Layout_StaticObject *o) {
  if (o == nullptr) return layout_err::kBadArgument;
  const uint16_t flip = valueOf(style, P::Edr_Style_PropertyType_Drawing_flip);
  int32_t rotation = 0;
  Layout_Style_getNumber(style, P::Edr_Style_PropertyType_Drawing_rotation, &rotation);
  const bool mirrorX = flip == V::Edr_Style_PropertyValue_Left || flip == V::Edr_Style_PropertyValue_Both;
  const bool mirrorY = flip == V::Edr_Style_PropertyValue_Top || flip == V::Edr_Style_PropertyValue_Both;
  const bool turn = rotation == 90 || rotation == 180 || rotation == 270;
  if (!mirrorX && !mirrorY && !turn) return 0;
  // A copy, because setTransform frees the object's transform before it stores the new one.
  Wasp_Transform t = o->transform != nullptr ? *o->transform : *Wasp_Transform_getId();
  const int32_t W = pal::saturate32(int64_t{o->box.x1} - o->box.x0),
                H = pal::saturate32(int64_t{o->box.y1} - o->box.y0);
  // Mirroring sends 0..W to -W..0, and moving it by W brings it back to where it was. The box
  // therefore keeps its place and the sizes taken above still hold for the steps that follow.
  if (mirrorX) {
    const Wasp_Transform m = {-kUnit, 0, 0, kUnit, 0, 0};
    Wasp_Transform_update(&t, &m);
    Wasp_Transform_translate(&t, W, 0);
  }
  if (mirrorY) {
    const Wasp_Transform m = {kUnit, 0, 0, -kUnit, 0, 0};
    Wasp_Transform_update(&t, &m);
    Wasp_Transform_translate(&t, 0, H);
  }
  if (turn) {
    // The style gives whole degrees, and the rotation wants 16.16. A half turn leaves the box at
    // -W..0 and -H..0, so it is moved back by both sides.
    Wasp_Transform_rotate(&t, rotation * kUnit);
    if (rotation == 90) Wasp_Transform_translate(&t, H, pal::saturate32(int64_t{H} - W));
    if (rotation == 180) Wasp_Transform_translate(&t, W, H);
    if (rotation == 270) Wasp_Transform_translate(&t, 0, H);
  }
  return setTransform(ctx, o, t);
}

// Sizes the picture again from the style, under an upper width. Paged and panorel flow use the
// caller's limit as it is; other flows also hold it to the room on the line, less the edges.
long Layout_Image_scaleToFit(Layout_State *s, Edr_Layout_StaticObject *o, const Edr_Style_Context *style,
                             int32_t leftExtra, int32_t rightExtra, int32_t limit) {
  if (s == nullptr || o == nullptr) return layout_err::kBadArgument;
  if (s->flowMode != kLayout_FlowPaged && s->flowMode != kLayout_FlowPanorel) {
    // A text box of a reflowed page keeps its pictures as they are.
    if (s->inTextBox) return 0;
    // A line from 100 to 500 with edges of 10 each side leaves 380, which replaces a larger limit.
    int64_t room = int64_t{s->current.lineEndX} - leftExtra - rightExtra - s->current.lineStartX;
    if (room < limit) limit = pal::saturate32(room);
  }
  // The earlier scale is dropped and the natural box measured again, because the scaling divides
  // by the box. Starting from the scaled box would give a factor relative to it, while the
  // transform it belongs to is replaced.
  Pal_Mem_free(o->transform);
  o->transform = nullptr;
  if (o->kind->getBBox != nullptr)
    if (long err = o->kind->getBBox(s->engine, o, &o->box); err != 0) return err;
  return Layout_applyScalingToImage(s, style, o, limit, 0);
}

// Copies the crops of the style, negative ones included, into an ImageUrl object. Objects of
// another kind have no such field in use and are left alone.
void Layout_Image_applyCrop(const Edr_Style_Context *style, Edr_Layout_StaticObject *o) {
  if (o == nullptr || o->kind != LayoutObject_ImageUrl) return;
  crops(style, o->u.imageUrl.crop);
}

// Entry point behind the processImage hook; the unnamed argument is part of the hook's signature
// and has no effect here.
long Layout_processImage(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit, int,
                         int inlinePlacement, Edr_Layout_StaticObject **placed, int32_t *width) {
  return processLeaf(state, iter, item, widthLimit, inlinePlacement, false, placed, width);
}

long Layout_processBitmap(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit, int,
                          int inlinePlacement, Edr_Layout_StaticObject **placed, int32_t *width) {
  return processLeaf(state, iter, item, widthLimit, inlinePlacement, true, placed, width);
}

// Fills the text hooks for placing pictures and the layout hook for measuring them. Both tables
// are shared, so this has to run before a layout that meets pictures.
void Layout_installImages(void) {
  Layout_TextHooks *h = Layout_getTextHooks();
  h->processImage = Layout_processImage;
  h->processBitmap = Layout_processBitmap;
  Layout_getHooks()->imageGetWidth = Layout_Image_getWidth;
}
