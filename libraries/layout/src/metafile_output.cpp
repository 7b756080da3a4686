// Metafile output into layout: the player's paths, texts, bitmaps and clips as objects and clipping
// containers of the shape being drawn.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "display/clip.h"
#include "display/displaycont.h"
#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "fs/file.h"
#include "image/image.h"
#include "layout/context.h"
#include "layout/drawing.h"
#include "layout/errors.h"
#include "layout/images.h"
#include "layout/metafile.h"
#include "layout/paths.h"
#include "layout/shape.h"
#include "layout/state.h"
#include "layout/textattrs.h"
#include "layoutstore/container.h"
#include "metafile/wmf.h"
#include "metafile/wmf_edr.h"
#include "pal/mem.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

namespace {

// Results of a stored picture's playback that are no failure: not a metafile, and the thread stopping.
constexpr long kNotMetafile = WMF_Err_NotMetafile;
constexpr long kShutDown = 51;
// Text weights 100 to 900 open the font weights 0 to 8.
constexpr int32_t kMaxWeightCode = 8;
// Sits above the weight codes 0 to 8, so both fit in one attributes word: weight 700 in italics
// gives 6 | 0x100 = 0x106.
constexpr uint32_t kItalicStyle = 0x100;
// The style's italic and underline fields count as set at exactly this value; anything else leaves
// the text upright or without a line.
constexpr int32_t kItalic = 2, kUnderlined = 2;
// Turns a font height in 16.16 inches into a text size in 16.16 points: a height of 0x4000, a
// quarter inch, gives 0x120000, which is 18 points.
constexpr int32_t kPointsPerInch = 72;
constexpr int32_t kOne = 0x10000;  // 1.0 in 16.16
// The size of text whose height is not given: 8 points.
constexpr int32_t kDefaultTextSize = 0x80000;
// BMP files come without their 14-byte file header, which the memory file makes room for.
constexpr uint64_t kBmpFileHeaderBytes = 14;

// The void pointer handed to each callback is the Layout_MetafilePlay that addWmf keeps on its
// stack, so it is valid just for the duration of that playback.
Layout_ShapeFrame *frameOf(void *play) { return static_cast<Layout_MetafilePlay *>(play)->frame; }

// Null for an empty stack, which callers must check unless they already know the depth.
Layout_ContainerEntry *top(Layout_ShapeFrame *f) {
  return f->stack.count > 0 ? &f->stack.entries[f->stack.count - 1] : nullptr;
}

// The depth and background marks of the shape's objects, with the shape as their model object.
void mark(const Layout_ShapeFrame *f, Edr_Layout_StaticObject *o) {
  // The depth is held to one byte before it is shifted into the flags: -3 is stored as 0 and 300
  // as 255.
  int32_t depth = f->depth < 0 ? 0 : f->depth > 255 ? 255 : f->depth;
  // The old depth bits are cleared first, as OR alone would mix two depths; the other flags
  // survive.
  o->flags =
      (o->flags & ~edr_layout_flag::kImageAttributeMask) | (uint32_t(depth) << edr_layout_flag::kImageAttributeShift);
  if (f->context->drawingBackground) o->flags |= kLayout_DrawingBackgroundFlag;
  o->object = f->shape;
}

// Zeroed memory matters here: wmfPath sets just the fields it needs and relies on the rest being
// zero.
LayoutPathAttrs *newAttrs() { return static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs))); }

// A Path object of the path with the attributes (taken over on success), placed in the shape's containers.
long placePath(Layout_ShapeFrame *f, Wasp_Path *path, LayoutPathAttrs *attrs, const uint8_t colour[4], int ownsPath) {
  // On failure the attributes are already destroyed but the path is still the caller's to free. On
  // success the path belongs to the object only if ownsPath is set, so two objects can share one
  // path.
  Layout_DrawingContext *c = f->context;
  Edr_Layout_StaticObject *o = nullptr;
  long err = Layout_PathObject_create(c->state, c->render, &o, path, nullptr, nullptr, attrs, nullptr,
                                      Edr_Style_Color{colour[0], colour[1], colour[2], colour[3]});
  if (err != 0) {
    LayoutPathAttrs_destroy(attrs);
    return err;
  }
  o->u.path.ownsPath = ownsPath;
  mark(f, o);
  insertShapeObject(f, o);
  return 0;
}

// Accepts two opposite corners in either order: {10, 40, 30, 20} becomes {10, 20, 30, 40}. The
// direction is lost, so a caller that needs it must read the corners first.
BoundingBox normalised(const int32_t *corners) {
  return {std::min(corners[0], corners[2]), std::min(corners[1], corners[3]), std::max(corners[0], corners[2]),
          std::max(corners[1], corners[3])};
}

// A clipping container of the clip list (taken over; none clips nothing).
long clippedContainer(Layout_ShapeFrame *f, Edr_Layout_Clip *list, DisplayCont **out) {
  // The list is consumed either way: destroyed here on failure, owned by the container on success.
  // Callers must not free it after the call.
  long err = createClippingContainer(f, nullptr, 0, out);
  if (err != 0) {
    Edr_Layout_Clip_destroyList(list);
    return err;
  }
  (*out)->clipList = list;
  return 0;
}

// A clipping container of the current container's clip list and the entry, pushed as the last child of the
// current holder.
long pushWithinCurrentClip(Layout_ShapeFrame *f, const Edr_Layout_Clip *entry) {
  // The new clip narrows the one in force, because its list starts from the current container's.
  // With no current container the entry stands alone.
  Layout_ContainerEntry *current = top(f);
  const Edr_Layout_Clip *list =
      current != nullptr && current->container != nullptr ? current->container->clipList : nullptr;
  // The combined list is a copy, so the current container keeps its own list unchanged and the
  // entry's path stays with the caller.
  Edr_Layout_Clip *combined = nullptr;
  if (long err = Edr_Layout_Clip_copyAndUpdateList(&combined, list, entry)) return err;
  DisplayCont *container = nullptr;
  if (long err = clippedContainer(f, combined, &container)) return err;
  long err = insertContainerAsLastChild(f, container);
  // A container that could not be inserted has no holder to free it, and destroying it also
  // disposes of the clip list it took over.
  if (err != 0) DisplayCont_destroy(container);
  return err;
}

// The entries are matched to the fields of WMF_Callbacks by position, so their order must follow
// that structure; the third slot is deliberately null.
const WMF_Callbacks kCallbacks = {
    wmfWenax,       wmfSetStyle,          nullptr,           wmfPath,      wmfSetupTextStyle, wmfText, wmfBitmap,
    wmfPopClipPath, wmfIntersectClipRect, wmfSelectClipPath, wmfSetOrigin,
};

}  // namespace

const WMF_Callbacks *Layout_metafileCallbacks(void) { return &kCallbacks; }

long wmfWenax(void *play, WenaxContext **context) {
  *context = frameOf(play)->context->render;
  return 0;
}

// These three report success and store nothing: wmfPath and wmfText receive the full style with
// each call.
long wmfSetStyle(void *, WMF_Style *) { return 0; }
long wmfSetupTextStyle(void *, WMF_Style *) { return 0; }
long wmfSetOrigin(void *) { return 0; }

// Draws a path as up to two objects, the fill first and then the stroke, both built on the same
// Wasp_Path.
long wmfPath(void *play, Wasp_Path **pending, WMF_Style *style) {
  Layout_ShapeFrame *f = frameOf(play);
  // The player's pointer is cleared at once, so from here on the path must be either handed to an
  // object or destroyed, on error returns too.
  Wasp_Path *path = std::exchange(*pending, nullptr);
  const bool fill = style->mode == WMF_StyleMode_StrokeAndFill || style->mode == WMF_StyleMode_Fill;
  const bool stroke = style->mode == WMF_StyleMode_StrokeAndFill || style->mode == WMF_StyleMode_Stroke;
  if (path == nullptr) return 0;
  if (!fill && !stroke) {
    Wasp_Path_destroy(path);
    return 0;
  }
  if (fill) {
    LayoutPathAttrs *attrs = newAttrs();
    if (attrs == nullptr) {
      Wasp_Path_destroy(path);
      return layout_err::kNoMemory;
    }
    attrs->paint.fill.evenOdd = style->fillRule == 1 ? 1 : 0;
    // With ownsPath set to 1 the fill object takes the path, and a later failure of the stroke
    // must leave it alone.
    if (long err = placePath(f, path, attrs, style->fillColour, 1)) {
      Wasp_Path_destroy(path);
      return err;
    }
    if (!stroke) return 0;
  }
  LayoutPathAttrs *attrs = newAttrs();
  if (attrs == nullptr) {
    // After a fill the path already belongs to an object placed in the shape; destroying it here
    // would leave that object with a dangling pointer.
    if (!fill) Wasp_Path_destroy(path);
    return layout_err::kNoMemory;
  }
  attrs->stroked = 1;
  Wasp_StrokeStyle &s = attrs->paint.stroke;
  s.width = style->penWidth;
  s.mitreLimit = 0x10000;
  s.flags = uint8_t((s.flags & Wasp_StrokeStyle_Hairline) |
                    Wasp_StrokeStyle_makeFlags(Wasp_Join_Bevel, Wasp_Cap_Butt, Wasp_Cap_Butt));
  // The fill object owns the path when there is one.
  long err = placePath(f, path, attrs, style->penColour, fill ? 0 : 1);
  if (err != 0 && !fill) Wasp_Path_destroy(path);
  return err;
}

// Builds a text object, measures it, and shifts it so that the point chosen by the alignment lands
// on the given position. The object joins the shape last, so until then an error can simply
// destroy it.
long wmfText(void *play, WMF_Style *style, int32_t escapement, uint64_t point, const char16_t *chars, int32_t count) {
  Layout_ShapeFrame *f = frameOf(play);
  Layout_DrawingContext *c = f->context;
  if (count <= 0 || chars == nullptr) return 0;
  Layout_State *state = c->state;
  if (state == nullptr || state->layoutContext == nullptr) return layout_err::kBadArgument;
  size_t bytes = size_t(count) * sizeof(char16_t);
  // Extra bytes are requested so the characters lie directly behind the object and share its
  // lifetime; the player's buffer need not outlive the call.
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Text, f->shape, nullptr, bytes);
  if (o == nullptr) return layout_err::kNoMemory;
  auto *text = reinterpret_cast<char16_t *>(reinterpret_cast<uint8_t *>(o) + Edr_Layout_StaticObject_getBaseSize(o));
  std::memcpy(text, chars, bytes);
  Edr_Layout_TextPart &part = o->u.text;
  part.count = uint32_t(count);
  part.characters = text;
  part.colour = Edr_Style_Color{style->fillColour[0], style->fillColour[1], style->fillColour[2], style->fillColour[3]};
  mark(f, o);
  // The position is packed into 64 bits, x in the low half and y in the high half:
  // 0x0000000500000003 means x = 3, y = 5.
  o->offsetX = int32_t(uint32_t(point));
  o->offsetY = int32_t(uint32_t(point >> 32));

  Layout_TextAttrs attrs{};
  // Rounds to the nearest hundred, counted from zero: 400 and 449 give 3, 450 gives 4, and 1000 is
  // cut from 9 to 8 by the limit below.
  int32_t weight = (style->weight - 50) / 100;
  attrs.fontAttributes = uint32_t(weight < 0                ? 0
                                  : weight > kMaxWeightCode ? kMaxWeightCode
                                                            : weight) |
                         (style->italic == kItalic ? kItalicStyle : 0);
  if (style->underline == kUnderlined) {
    attrs.textFlags = layout_text::kUnderline;
    attrs.underlineCount = 1;
    attrs.underlineSpaces = 1;
  }
  // Computed in 64 bits because a large height times 72 can exceed 32 bits; the next line caps the
  // result.
  int64_t size = int64_t(style->fontHeight) * kPointsPerInch;
  attrs.size = style->fontHeight <= 0 ? kDefaultTextSize : size > INT32_MAX ? INT32_MAX : int32_t(size);
  // The order is fixed: the cached attributes need the font, and the bounding box needs the
  // attributes. The first error skips the remaining steps.
  long err = Layout_Font_get(c->render, &state->layoutContext->fonts, style->fontFace, attrs.fontAttributes, nullptr,
                             &attrs.font);
  if (err == 0) err = Layout_TextAttrs_getCached(&state->layoutContext->textAttrs, &attrs, &part.attrs);
  if (err == 0) err = o->kind->getBBox(c->render, o, &o->box);
  Wasp_Point anchor = {0, 0};
  if (err == 0) {
    const BoundingBox &b = o->box;
    // Horizontal alignment 1 anchors at the middle of the box and 2 at its right edge; other
    // values keep the text's own origin. For a box from 0 to 100, alignment 1 gives 50.
    anchor.x = style->alignH == 1 ? int32_t((int64_t(b.x0) + b.x1) / 2) : style->alignH == 2 ? b.x1 : 0;
    // Vertical alignment 0 anchors at y1 and 2 at y0; other values keep the origin.
    anchor.y = style->alignV == 2 ? b.y0 : style->alignV == 0 ? b.y1 : 0;
  }
  // A stretch of zero is none.
  const int32_t stretchX = style->stretchX > 0 ? style->stretchX : kOne;
  const int32_t stretchY = style->stretchY > 0 ? style->stretchY : kOne;
  if (err == 0 && (escapement != 0 || stretchX != kOne || stretchY != kOne)) {
    // Turned by the escapement, then stretched with the picture where the picture's mapping is uneven.
    Wasp_Transform turn;
    Wasp_Transform_setId(&turn);
    // The escapement is in tenths of a degree and the rotation in 16.16 degrees: 900 becomes
    // 5898240, which is 90.0.
    Wasp_Transform_rotate(&turn, int32_t(int64_t(escapement) * 65536 / 10));
    Wasp_Transform_scaleX(&turn, stretchX);
    Wasp_Transform_scaleY(&turn, stretchY);
    err = Layout_copyTransform(c->render, o, &turn);
    // The anchor was measured on the unturned box, so it must pass through the same transform
    // before it is subtracted, or turned text would miss its position.
    if (err == 0) Wasp_Transform_transformPoint(&anchor, &turn);
  }
  if (err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  // Moves the text so the anchor falls on the position: x = 200 with an anchor of 50 starts the
  // text at 150.
  o->offsetX = int32_t(int64_t(o->offsetX) - anchor.x);
  o->offsetY = int32_t(int64_t(o->offsetY) - anchor.y);
  insertShapeObject(f, o);
  return 0;
}

long wmfBitmap(void *play, WMF_Style *, int32_t, int32_t, uint8_t **file, int32_t length, int32_t *corners,
               const Wasp_Transform *) {
  Layout_ShapeFrame *f = frameOf(play);
  Layout_DrawingContext *c = f->context;
  // Must be read before the corners are normalised, which discards their order. It later selects
  // between the two sets of image flags.
  const bool inverted = corners[1] > corners[3];
  BoundingBox box = normalised(corners);
  File *memory = nullptr;
  // The memory file takes the bytes over, and frees them itself when it cannot be opened.
  long err = File_openMemFss(*file, uint64_t(length < 0 ? 0 : length) + kBmpFileHeaderBytes, 1, File_Flag_Read, &memory,
                             nullptr, c->render);
  *file = nullptr;
  if (err != 0) return err;
  Image *image = nullptr;
  err = Image_createFromFile(c->render, memory, nullptr, nullptr, 0, 0,
                             inverted ? WMF_ImageFlags : WMF_ImageFlagsTopDown, &image);
  if (err != 0) return err;
  Edr_Layout_StaticObject *o = nullptr;
  err = Layout_createImageObj(c->render, image, f->shape, 0, &box, &o);
  // The local hold on the image ends whether or not the object was made, hence before the error
  // check.
  Image_destroy(image);
  if (err != 0) return err;
  // The difference is taken in 64 bits and capped, since two 32-bit edges can lie further apart
  // than INT32_MAX. The far edges of the image's box are then cut to the area's size: with an area
  // from 100 to 500, an x1 of 450 becomes 400.
  int32_t width = int32_t(std::min<int64_t>(INT32_MAX, int64_t(f->area.x1) - f->area.x0));
  int32_t height = int32_t(std::min<int64_t>(INT32_MAX, int64_t(f->area.y1) - f->area.y0));
  if (o->box.x1 > width) o->box.x1 = width;
  if (o->box.y1 > height) o->box.y1 = height;
  mark(f, o);
  insertShapeObject(f, o);
  return 0;
}

// Goes back to the outer clip by opening a new container with a copy of that clip's list, instead
// of resuming the outer container itself. A pop with nothing left to undo is a success.
long wmfPopClipPath(void *play) {
  auto *p = static_cast<Layout_MetafilePlay *>(play);
  Layout_ShapeFrame *f = p->frame;
  // Only the picture's own clips are popped.
  if (f->stack.count <= p->baseDepth || f->stack.count <= 1) return 0;
  Layout_ContainerStack_pop(&f->stack);
  // Cannot be null: the check above guarantees at least two entries before the pop.
  Layout_ContainerEntry *entry = top(f);
  const Edr_Layout_Clip *outer = entry->container != nullptr ? entry->container->clipList : nullptr;
  Edr_Layout_Clip *list = nullptr;
  // Without an outer list the new container gets a null one and clips nothing.
  if (outer != nullptr && Edr_Layout_Clip_copyAndUpdateList(&list, outer, nullptr) != 0) return layout_err::kNoMemory;
  DisplayCont *container = nullptr;
  if (long err = clippedContainer(f, list, &container)) return err;
  // The new container follows the entry's last one in its holder's chain.
  DisplayCont *holder = entry->group != nullptr ? entry->group : entry->parent;
  // A group holds the container among its children; any other holder links it through its chain of
  // next containers.
  DisplayCont **chain = holder == nullptr                      ? nullptr
                        : holder->kind == display_cont::kGroup ? &holder->first.children
                                                               : &holder->next;
  if (chain == nullptr) {
    // Not linked anywhere yet, so it has to be freed here together with its clip list.
    DisplayCont_destroy(container);
    return layout_err::kBadArgument;
  }
  if (*chain == nullptr)
    *chain = container;
  else
    Layout_Container_add(*chain, container);
  entry->container = container;
  // Reset with the container, as nothing has been placed in the new one yet.
  entry->last = nullptr;
  return 0;
}

long wmfIntersectClipRect(void *play, int32_t *corners) {
  Layout_ShapeFrame *f = frameOf(play);
  BoundingBox box = normalised(corners);
  Edr_Layout_Clip entry{};
  if (Wasp_Path_create(&entry.path, Wasp_Path_DefaultResolution) != 0) return layout_err::kNoMemory;
  long err = Wasp_Path_box(entry.path, &box);
  if (err == 0) err = pushWithinCurrentClip(f, &entry);
  // Runs whether or not the push succeeded; the path served just as input to the combined list.
  Wasp_Path_destroy(entry.path);
  return err;
}

long wmfSelectClipPath(void *play, Wasp_Path *path) {
  if (path == nullptr) return 0;
  // Within the current clip, as a clip rectangle is: a picture never draws outside its shape's clip.
  Edr_Layout_Clip entry{};
  entry.path = path;
  // The path is not destroyed here, unlike the one wmfIntersectClipRect creates: it remains the
  // caller's.
  return pushWithinCurrentClip(frameOf(play), &entry);
}

// Plays a metafile into the shape's frame through the callbacks above. Missing or empty input
// draws nothing and counts as success.
long addWmf(Layout_ShapeFrame *frame, const BoundingBox *box, const uint8_t *data, uint64_t length, DisplayCont *clip,
            const Wasp_Transform *rotation) {
  if (frame == nullptr || box == nullptr || data == nullptr || length == 0) return 0;
  Layout_DrawingContext *c = frame->context;
  // The y axis is flipped for the player, so the edges are negated and swapped: y0 = 10 and y1 =
  // 50 give -50 and then -10.
  const int32_t target[4] = {box->x0, int32_t(-int64_t(box->y1)), box->x1, int32_t(-int64_t(box->y0))};
  if (rotation != nullptr && clip != nullptr) {
    auto *copy = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
    // Returning before the old transform is freed leaves the clip as it was when memory runs out.
    if (copy == nullptr) return layout_err::kNoMemory;
    *copy = *rotation;
    Pal_Mem_free(clip->transform);
    clip->transform = copy;
  }
  // The stack depth at the start is the floor for wmfPopClipPath, so unbalanced pops in a picture
  // cannot remove the shape's own containers.
  Layout_MetafilePlay play{frame, frame->stack.count};
  const Edr_DrawingInfo *info = c->drawingInfo;
  // Here the bytes go to the parser as they are, without stored bounds, and its result is returned
  // unfiltered, including the not-a-metafile code that the other branch turns into success.
  if (info != nullptr && info->ooxml) return WMF_Core_Parse(data, length, &play, &kCallbacks, target, nullptr, 0, 0);
  Layout_StoredMetafile stored;
  if (long err = Layout_openStoredMetafile(c->render, data, length, &stored)) return err;
  long err = 0;
  if (stored.data != nullptr)
    err = WMF_Core_Parse(stored.data, stored.length, &play, &kCallbacks, target, stored.bounds, 0, 0);
  // Closed after the playback, which reads from the stored data, and on failure as well.
  Layout_closeStoredMetafile(&stored);
  return err == kNotMetafile || err == kShutDown ? 0 : err;
}

void Layout_installMetafiles(void) { Layout_getDrawingHooks()->addWmf = addWmf; }
