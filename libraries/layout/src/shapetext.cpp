// The containers a shape's objects land in (its stack, clipping containers, the line of an inline-scaled
// drawing), its pictures, flips and theme style references, the layout of its text inside its text
// rectangle, and the link colouring of slide text that layout puts back afterwards.
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "display/clip.h"
#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "drawing/drawingqueries.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "image/image.h"
#include "layout/errors.h"
#include "layout/images.h"
#include "layout/iter.h"
#include "layout/paths.h"
#include "layout/placeblock.h"
#include "layout/positioned.h"
#include "layout/shape.h"
#include "layout/state.h"
#include "layout/valign.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// In the two presentation types, links are recoloured while their text is laid out.
constexpr int32_t kDocPpt = 326;
constexpr int32_t kDocXlsx = 331;
constexpr int32_t kDocPptx = 332;
// Layout of the text box returns this when the text is too large, which may lead to a second
// attempt in the whole area.
constexpr long kDoesNotFit = 4099;
// Treated as success wherever it comes back: there is simply nothing to show.
constexpr long kNothingLaidOut = 4105;
constexpr int32_t kInsetX = 6553;  // 0.1 inch
constexpr int32_t kInsetY = 3276;  // 0.05 inch
// Angles are degrees in 16.16, so four of these make 360 << 16.
constexpr int32_t kQuarterTurn = 90 << 16;

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

// 0 without a document, which matches none of the types above.
int32_t docType(const Layout_ShapeFrame *f) {
  return f->context->document != nullptr ? Edr_Internal_docType(f->context->document) : 0;
}

// Missing properties and those of another kind both give the fallback, so callers need no null
// check.
int32_t number(const Layout_DrawingProperties *t, int32_t id, int32_t fallback) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
  return p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Number ? p->data.number : fallback;
}

// Numbers are EMU and are rounded to 65536 to the inch; lengths pass unchanged. 91440 EMU is
// 6553.6 and gives 6554. The product is formed in 64 bits because it soon leaves 32.
int32_t emuOrLength(const Layout_DrawingProperties *t, int32_t id, int32_t fallback) {
  const Edr_Style_Property *p = Layout_Drawing_getProperty(t, id);
  if (p == nullptr) return fallback;
  if (p->value == V::Edr_Style_PropertyValue_Kind_Number) {
    int64_t n = int64_t{p->data.number} * 65536;
    return static_cast<int32_t>(n >= 0 ? (n + 457200) / 914400 : (n - 457200) / 914400);
  }
  return p->value == V::Edr_Style_PropertyValue_Kind_Length ? p->data.number : fallback;
}

// Null on an empty stack. The pointer goes into the stack's array, so fetch it again after a push
// or pop.
Layout_ContainerEntry *top(Layout_ShapeFrame *f) {
  return f->stack.count > 0 ? &f->stack.entries[f->stack.count - 1] : nullptr;
}

// The chain of the holder's children: a group container's first chain, else the chain after the holder.
DisplayCont **childChain(DisplayCont *holder) {
  if (holder == nullptr) return nullptr;
  // Returns the address of the link rather than the first child, so callers can also insert into
  // an empty chain.
  return holder->kind == display_cont::kGroup ? &holder->first.children : &holder->next;
}

// The new entry has no last object yet, so the first object inserted under it goes to the head of
// the container.
long push(Layout_ShapeFrame *f, DisplayCont *parent, DisplayCont *container) {
  Layout_ContainerEntry entry = {parent, nullptr, container, nullptr};
  return Layout_ContainerStack_push(&f->stack, &entry);
}

// Box sums are formed in 64 bits and brought back through here, so that extreme coordinates stick
// at the limit instead of wrapping.
int32_t clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// An absent property reads as None, which matches no flip value.
uint16_t keywordOf(const Edr_Style_Property *p) { return p != nullptr ? p->value : static_cast<uint16_t>(V::Edr_Style_PropertyValue_None); }

long applyNumber(Edr_Style_Context *style, int32_t id, int32_t n, bool length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  if (length)
    Edr_Style_setPropertyLength(&p, id, n);
  else
    Edr_Style_setPropertyNumber(&p, id, n);
  return Edr_Style_applyProperty(style, &p);
}

long applyKeyword(Edr_Style_Context *style, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return Edr_Style_applyProperty(style, &p);
}

}  // namespace

// Appends the container to the children of the current holder and makes it the top of the stack,
// so later objects land in it. The caller pops the entry. On an error the container is still the
// caller's.
long insertContainerAsLastChild(Layout_ShapeFrame *f, DisplayCont *container) {
  Layout_ContainerEntry *entry = top(f);
  if (entry == nullptr || container == nullptr) return layout_err::kBadArgument;
  // An entry's group, where it has one, holds new containers; otherwise they become siblings under
  // the entry's parent.
  DisplayCont *holder = entry->group != nullptr ? entry->group : entry->parent;
  DisplayCont **chain = childChain(holder);
  if (chain == nullptr) return layout_err::kBadArgument;
  if (*chain == nullptr)
    *chain = container;
  else
    Layout_Container_add(*chain, container);
  // The container is already linked at this point, so a failed push has to undo the link.
  if (long err = push(f, holder, container); err != 0) {
    // Taken out again: the caller still owns it.
    if (*chain == container)
      *chain = container->next;
    else
      Layout_Container_remove(*chain, container);
    // Cleared so that the caller can destroy the container without reaching its former neighbours.
    container->next = nullptr;
    return err;
  }
  return 0;
}

// Places the container directly before the one the top entry names, then makes it the top. If that
// one is not in the chain, the search ends at the tail and the container is appended.
long insertContainerAheadOf(Layout_ShapeFrame *f, DisplayCont *container) {
  Layout_ContainerEntry *entry = top(f);
  if (entry == nullptr || container == nullptr) return layout_err::kBadArgument;
  DisplayCont *holder = entry->group != nullptr ? entry->group : entry->parent;
  DisplayCont **link = childChain(holder);
  if (link == nullptr) return layout_err::kBadArgument;
  while (*link != nullptr && *link != entry->container) link = &(*link)->next;
  // Pushed before it is linked: on failure the chain is unchanged and the container stays with the
  // caller. Only link is used afterwards, since a push may move the entries.
  if (long err = push(f, holder, container); err != 0) return err;
  container->next = *link;
  *link = container;
  return 0;
}

// The outline is copied, so the caller keeps its own. A null outline gives a container without any
// clip.
long createClippingContainer(Layout_ShapeFrame *f, const Wasp_Path *outline, int evenOdd, DisplayCont **out) {
  *out = nullptr;
  Layout_DrawingContext *c = f->context;
  Edr_Layout_Clip *clip = nullptr;
  if (outline != nullptr) {
    clip = static_cast<Edr_Layout_Clip *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Clip)));
    if (clip == nullptr) return layout_err::kNoMemory;
    clip->evenOdd = evenOdd ? 1 : 0;
    clip->path = Wasp_Path_copy(outline);
    clip->ownsPath = 1;
    // calloc and the path copy can fail separately; the half-made clip is freed here because no
    // container holds it yet.
    if (clip->path == nullptr) {
      Pal_Mem_free(clip);
      return layout_err::kNoMemory;
    }
  }
  DisplayCont_Header h{};
  h.document = c->document;
  // Section and page are taken over from the container the drawing stands in, if there is one.
  if (c->container != nullptr) {
    h.section = c->container->section;
    h.page = c->container->page;
  }
  // The largest box, so that only the clip path cuts the contents and never the container's own
  // bounds.
  h.box = *BoundingBox_getMax();
  DisplayCont *container = nullptr;
  if (long err = Layout_Container_create(&container, &h, nullptr); err != 0) {
    Edr_Layout_Clip_destroyList(clip);
    return err;
  }
  // From here the clip goes with the container.
  container->clipList = clip;
  *out = container;
  return 0;
}

// Takes the object over in every case: it ends up in a layout list, in the top container, or
// destroyed. Callers must not use it after the call.
void insertShapeObject(Layout_ShapeFrame *f, Edr_Layout_StaticObject *o) {
  Layout_DrawingContext *c = f->context;
  Layout_State *s = c->state;
  const bool inlineWrap = c->textWrapping == V::Edr_Style_PropertyValue_Inline;
  if (c->inlineScale && s != nullptr) {
    bool cropped = f->crop[0] != 0 || f->crop[1] != 0 || f->crop[2] != 0 || f->crop[3] != 0;
    // An inline-scaled drawing puts its objects straight into a list unless something really has
    // to be cut: an outline, a crop or a rotation. A clip asked for only by the document type does
    // not count.
    bool needsClip = f->clipNeeded && (f->clipWithOutline || cropped || f->rotation != 0);
    if (!needsClip) {
      Edr_Layout_List *list = inlineWrap ? s->inlineList : s->list;
      // If the list is missing or has no memory for the object, it falls through to the container
      // below.
      if (list != nullptr && Edr_Layout_List_addToEnd(list, o) != nullptr) return;
    } else {
      s->drawingmlDirectCompanion = 1;
    }
  }
  Layout_ContainerEntry *entry = top(f);
  // Without a container the object has no place; it is dropped here because the caller has already
  // given it up.
  if (entry == nullptr || entry->container == nullptr) {
    Edr_Layout_StaticObject_destroy(o);
    return;
  }
  // Objects keep the order they arrive in, yet stand before what the container already held: A and
  // then B put into a container with X gives A, B, X.
  if (entry->last != nullptr) {
    o->next = entry->last->next;
    entry->last->next = o;
  } else {
    o->next = entry->container->first.objects;
    entry->container->first.objects = o;
  }
  entry->last = o;
  if (c->inlineScale && inlineWrap && s != nullptr && f->lastContainer != entry->container) {
    // The clipped picture stands on the line at the drawing's placed box, once per container. The box that
    // stands for the container reaches down from its origin by the drawing's height, as the picture in the
    // container does: both start on the line.
    const BoundingBox &placed = c->placedBox;
    // A box that starts left of the drawing is placed at 0, so it does not reach back over the
    // line.
    Wasp_Point at = {o->offsetX < 0 ? 0 : o->offsetX, 0};
    if (s->inlineList != nullptr &&
        Layout_boxForCntr(s, s->inlineList, c->drawing, c->style, clamp32(int64_t{placed.x1} - placed.x0),
                          clamp32(int64_t{placed.y1} - placed.y0), &at, entry->container) == 0)
      f->lastContainer = entry->container;
  }
}

// Mirrors about the middle of the object's box: x becomes x0 + x1 - x. With a box from 100 to 300
// the shift is 400, so 100 goes to 300 and 300 to 100. Left mirrors across, Top mirrors up and
// down, Both does both, and a null flip leaves the transform alone.
void flipTransform(const Edr_Layout_StaticObject *o, const Edr_Style_Property *flip, Wasp_Transform *t) {
  uint16_t k = keywordOf(flip);
  if (k == V::Edr_Style_PropertyValue_Both || k == V::Edr_Style_PropertyValue_Left) {
    Wasp_Transform_scaleX(t, -0x10000);
    Wasp_Transform_translate(t, clamp32(int64_t{o->box.x0} + o->box.x1), 0);
  }
  if (k == V::Edr_Style_PropertyValue_Both || k == V::Edr_Style_PropertyValue_Top) {
    Wasp_Transform_scaleY(t, -0x10000);
    Wasp_Transform_translate(t, 0, clamp32(int64_t{o->box.y0} + o->box.y1));
  }
}

// Makes a picture object in one of two ways. With tiled set, the outline becomes a path filled
// with the picture, and box is not used; otherwise the picture is scaled to box and outline,
// rotation and fillColour are not used. With ownsOutline set, the outline is taken over on every
// return, errors included.
long addImage(Layout_ShapeFrame *f, Wasp_Path *outline, const BoundingBox *box, const int32_t *crop,
              const Edr_Style_Property *flip, Image *image, Edr_Style_Color fillColour, const Wasp_Transform *rotation,
              int ownsOutline, int tiled, int tileEnabled, int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
  Layout_DrawingContext *c = f->context;
  const Layout_DrawingProperties *t = f->properties;
  auto dropOutline = [&]() {
    if (ownsOutline) Wasp_Path_destroy(outline);
  };
  // No picture is not an error, but an owned outline still has to go.
  if (image == nullptr) {
    dropOutline();
    return 0;
  }
  // The object holds a handle of its own, so that it may outlive the picture store's.
  Image *handle = nullptr;
  if (long err = Image_createFromImage(image, &handle); err != 0) {
    dropOutline();
    return err;
  }
  Edr_Layout_StaticObject *o = nullptr;
  long err = 0;
  if (tiled) {
    Image_Info info{};
    int32_t resolution = 0;
    err = Image_getInfo(handle, &info, nullptr, nullptr);
    // The display resolution comes first, then the one stored in the picture; if neither is above
    // zero, the default is used further down.
    if (err == 0 && (Image_getDispRes(handle, &resolution) != 0 || resolution <= 0))
      resolution = static_cast<int32_t>(info.resolution);
    auto *attrs = err == 0 ? static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs))) : nullptr;
    auto *fill = attrs != nullptr ? static_cast<Edr_Layout_ImageFill *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ImageFill)))
                                  : nullptr;
    // fill is null when either allocation failed, so one test covers both.
    if (err == 0 && fill == nullptr) err = layout_err::kNoMemory;
    if (err == 0) {
      attrs->paint.fill.evenOdd = 1;
      fill->references = 1;
      fill->sourceIsImage = 1;
      fill->source.url.image = handle;
      fill->source.url.width = clamp32(info.width);
      fill->source.url.height = clamp32(info.height);
      fill->source.url.resolution = resolution > 0 ? resolution : kLayout_DefaultImageResolution;
      fill->source.url.colour = {0, 0, 0, 255};
      // The fill now holds the handle and releases it in the end, so the success path must not
      // destroy it.
      fill->source.url.ownsImage = 1;
      // A negative crop means a margin, which a fill cannot show, so it becomes 0; displayPath
      // sends such pictures the other way.
      for (int i = 0; i < 4; ++i) fill->crop[i] = crop != nullptr && crop[i] > 0 ? crop[i] : 0;
      fill->tile = tileEnabled ? 1 : 0;
      fill->tileScaleX = sx;
      fill->tileScaleY = sy;
      fill->tileOffsetX = tx;
      fill->tileOffsetY = ty;
      err = Layout_PathObject_create(c->state, c->render, &o, outline, nullptr, fill, attrs, nullptr, fillColour);
    }
    // No object took the parts over, so each is released by hand. Pal_Mem_free on the fill does
    // not reach the image inside it, so the handle is destroyed separately.
    if (err != 0) {
      Pal_Mem_free(fill);
      Pal_Mem_free(attrs);
      Image_destroy(handle);
      dropOutline();
      return err;
    }
    o->u.path.ownsPath = ownsOutline ? 1 : 0;
    Wasp_Transform transform;
    Wasp_Transform_setId(&transform);
    // For spreadsheets a picture painted as a fill is not mirrored here, while the box way below
    // applies the flip for every type.
    if (docType(f) != kDocXlsx) flipTransform(o, flip, &transform);
    // The turn is joined after the flip, because the flip is worked out in the object's upright
    // box.
    if (rotation != nullptr) Wasp_Transform_update(&transform, rotation);
    // An identity transform is not stored.
    if (!Wasp_Transform_isId(&transform)) err = Layout_copyTransform(c->render, o, &transform);
  } else {
    // The outline plays no part in this way, so an owned one is freed at once.
    dropOutline();
    err = Layout_makeImageUrlObjectFromImage(c->state, handle, nullptr, f->shape, nullptr, &o);
    if (err != 0) {
      Image_destroy(handle);
      // A picture that yields no object is passed over quietly; only real errors go back to the
      // caller.
      return err == kNothingLaidOut ? 0 : err;
    }
    // The object now releases the handle, so later failures destroy only the object.
    o->u.imageUrl.ownsImage = 1;
    if (crop != nullptr)
      for (int i = 0; i < 4; ++i) o->u.imageUrl.crop[i] = crop[i] > 0 ? crop[i] : 0;
    err = Layout_StaticObject_transform(c->render, o, clamp32(int64_t{box->x1} - box->x0),
                                        clamp32(int64_t{box->y1} - box->y0));
    if (err == 0) {
      Wasp_Transform transform;
      Wasp_Transform_setId(&transform);
      flipTransform(o, flip, &transform);
      if (!Wasp_Transform_isId(&transform)) err = Layout_copyTransform(c->render, o, &transform);
    }
    o->offsetX = box->x0;
    o->offsetY = box->y0;
    // Scaling may leave nothing to show. The object is dropped and the call still succeeds.
    if (err == kNothingLaidOut) {
      Edr_Layout_StaticObject_destroy(o);
      return 0;
    }
  }
  if (err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  // Both settings are 16.16. Contrast 65536 gives n / 65536 = 255 and so an adjustment of 0; 32768
  // gives 127 - 255 = -128. Brightness is scaled by contrast plus 255: 16384 at normal contrast
  // gives 16384 * 510 / 65536 = 127.
  int64_t b = number(t, P::Edr_Style_PropertyType_Drawing_pictureBrightness, 0);
  int64_t n = int64_t{number(t, P::Edr_Style_PropertyType_Drawing_pictureContrast, 65536)} * 255;
  o->contrast = clamp32(n / 65536 - 255);
  o->brightness = clamp32(b * ((n + 0xFF0000) / 65536) / 65536);
  // The same depth and background marks as markObject in shapepaint.cpp sets on path objects; keep
  // the two in step.
  int32_t depth = f->depth < 0 ? 0 : f->depth > 255 ? 255 : f->depth;
  o->flags = (o->flags & ~edr_layout_flag::kImageAttributeMask) |
             (static_cast<uint32_t>(depth) << edr_layout_flag::kImageAttributeShift);
  if (c->drawingBackground) o->flags |= kLayout_DrawingBackgroundFlag;
  o->object = f->shape;
  insertShapeObject(f, o);
  return 0;
}

// Looks up the numbered style in the document's theme and merges its rule into the shape's
// properties. Anything missing on the way, be it palette, theme or style, returns 0 and leaves the
// properties as they are.
long applyStyleRef(Layout_ShapeFrame *f, int32_t index, int32_t colourProperty) {
  Layout_DrawingContext *c = f->context;
  // Entry 24 of the palette is written below, so the palette needs at least 25 entries.
  if (c->palette == nullptr || c->palette->count <= 24 || c->style == nullptr) return 0;
  Edr_Style_Property theme;
  Edr_Style_initialiseProperty(&theme);
  theme.value = Edr_Style_getProperty(c->style, P::Edr_Style_PropertyType_WenaxDrawingTheme, nullptr, theme.data.bytes);
  if (theme.value != V::Edr_Style_PropertyValue_Kind_Rule || theme.data.pointer == nullptr) return 0;
  auto *themeRule = static_cast<Edr_StyleRule *>(theme.data.pointer);
  // base is the property just before a run of three styles, so base + 1 to base + 3 are valid. For
  // fills, an index from 1000 up picks a second run after 1000 is taken off: 1002 becomes entry 2
  // of that run.
  int32_t base = 0;
  if (colourProperty == P::Edr_Style_PropertyType_Drawing_lineColor) {
    base = P::Edr_Style_PropertyType_Drawing_themeMinorFont;
  } else if (index >= 1000) {
    index -= 1000;
    base = P::Edr_Style_PropertyType_Drawing_themeFillStyle3;
  } else {
    base = P::Edr_Style_PropertyType_Drawing_themeLineStyle3;
  }
  // Also catches 1000 itself, which has become 0: no style is referred to.
  if (index <= 0) return 0;
  // Indexes above 3 use the third style.
  const Edr_Style_Property *style = Edr_StyleRule_getProperty(themeRule, base + (index < 3 ? index : 3));
  if (style == nullptr || style->value != V::Edr_Style_PropertyValue_Kind_Rule || style->data.pointer == nullptr) return 0;
  // The theme's placeholder colour is the shape's own.
  Edr_Style_Color own{255, 255, 255, 255};
  // Without a colour of its own the shape uses white.
  const Edr_Style_Property *colour = Layout_Drawing_getProperty(f->properties, colourProperty);
  if (colour != nullptr)
    if (long err = setColor(f, colour, -1, &own); err != 0) return err;
  // Set before the merge, so that the merged style meets the shape's colour there. The entry keeps
  // this value after the return.
  Edr_Style_Palette_colors(c->palette)[24] = own;
  const Edr_Style_Property *noFill = Layout_Drawing_getProperty(f->properties, P::Edr_Style_PropertyType_Drawing_noFill);
  // The property is handed to the merge only when noFill is exactly the number 1; -1 names none.
  bool keepHitTest = noFill != nullptr && noFill->value == V::Edr_Style_PropertyValue_Kind_Number && noFill->data.number == 1;
  return Layout_Drawing_mergeRule(f->properties, static_cast<Edr_StyleRule *>(style->data.pointer),
                                  keepHitTest ? P::Edr_Style_PropertyType_Drawing_fNoFillHitTest : -1);
}

namespace {

// Carried unchanged down the recursion: where to save the old properties and which colour to set.
struct HyperlinkWalk {
  Layout_ShapeFrame *frame;
  Edr *doc;
  Layout_SavedHyperlinks *list;
  Edr_Style_Color colour;
  long err;
};

// Grows by doubling from 4: 4, 8, 16. On failure the list is as it was and the entry's properties
// still belong to the caller; on success they belong to the list.
long saveEntry(Layout_SavedHyperlinks *list, const Layout_SavedHyperlink &entry) {
  if (list->count == list->capacity) {
    int32_t room = list->capacity < 4 ? 4 : list->capacity * 2;
    auto *grown = static_cast<Layout_SavedHyperlink *>(Pal_Mem_realloc(list->entries, room * sizeof(Layout_SavedHyperlink)));
    if (grown == nullptr) return layout_err::kNoMemory;
    list->entries = grown;
    list->capacity = room;
  }
  list->entries[list->count++] = entry;
  return 0;
}

// Sets the group's inline rule back without marking the group changed: layout must not cause a new layout.
long setQuietly(Edr *doc, Edr_Object *group, Edr_StyleRule *rule) {
  // The mark is cleared only if it was clear before, so a change made elsewhere is still seen.
  bool wasChanged = Edr_isObjectChanged(group) != 0;
  long err = Edr_Internal_Obj_setGroupStyleRule(doc, group, 2, rule);
  if (!wasChanged) Edr_Object_clearHeaderBits(group, edr_hdr::kChanged);
  return err;
}

// Takes the inline rule of the run or, if it has none, its parent's, saves colour and underline in
// the list, and writes the link's look into the rule.
long recolour(HyperlinkWalk *w, Edr_Object *run) {
  Edr_Object *owner = run;
  Edr_StyleRule *rule = nullptr;
  if (long err = Edr_Internal_Obj_getGroupStyleRule(w->doc, owner, 2, &rule); err != 0) return err;
  if (rule == nullptr && Edr_getParentObject(run) != nullptr) {
    // The parent becomes the owner, so it is the parent's rule that is changed, saved and later
    // restored.
    owner = Edr_getParentObject(run);
    if (long err = Edr_Internal_Obj_getGroupStyleRule(w->doc, owner, 2, &rule); err != 0) return err;
  }
  // Neither has a rule, so an empty one is made; its saved entry then records that nothing was
  // set.
  if (rule == nullptr && Edr_StyleRule_create(&rule) != 0) return layout_err::kNoMemory;
  if (rule == nullptr) return layout_err::kNoMemory;
  Layout_SavedHyperlink entry{};
  entry.run = owner;
  Edr_Style_initialiseProperty(&entry.colour);
  Edr_Style_initialiseProperty(&entry.underline);
  long err = 0;
  if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Color); p != nullptr) {
    err = Edr_Style_copyProperty(&entry.colour, p);
    // The saved marks tell restoreLinks whether to put a value back or leave the property unset.
    entry.colourSaved = err == 0 ? 1 : 0;
  }
  if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxUnderlineType);
      err == 0 && p != nullptr) {
    err = Edr_Style_copyProperty(&entry.underline, p);
    entry.underlineSaved = err == 0 ? 1 : 0;
  }
  // Saved before the rule is touched: if there is no room, the document has not been changed.
  if (err == 0) err = saveEntry(w->list, entry);
  if (err != 0) {
    Edr_Style_destroyProperty(&entry.colour);
    Edr_Style_destroyProperty(&entry.underline);
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // The old values go first, so the new colour and underline are the only ones in the rule.
  Edr_StyleRule_removeProperty(rule, P::Edr_Style_PropertyType_Color, nullptr);
  Edr_StyleRule_removeProperty(rule, P::Edr_Style_PropertyType_WenaxUnderlineType, nullptr);
  Edr_Style_Property colour, underline;
  Edr_Style_initialiseProperty(&colour);
  Edr_Style_setPropertyColor(&colour, P::Edr_Style_PropertyType_Color, &w->colour);
  Edr_Style_initialiseProperty(&underline);
  Edr_Style_setPropertyType(&underline, P::Edr_Style_PropertyType_WenaxUnderlineType, V::Edr_Style_PropertyValue_Underline);
  err = Edr_StyleRule_addPropertyUnique(rule, &colour, nullptr);
  if (err == 0) err = Edr_StyleRule_addPropertyUnique(rule, &underline, nullptr);
  // The saved entry stays in the list and the rule was not set on the group, so restoring
  // afterwards puts back the values it already has.
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return setQuietly(w->doc, owner, rule);
}

// Every link run below the group, depth first; bounded by the tree itself.
long walkLinks(HyperlinkWalk *w, Edr_Object *group, int depth) {
  // Groups more than 64 levels down are left as they are, without an error, which limits the
  // recursion.
  if (depth > 64) return 0;
  for (Edr_Object *k = Edr_getFirstObjectInGroup(group); k != nullptr; k = Edr_getNextObjectInGroup(k)) {
    if (!isGroup(k)) continue;
    if (Edr_Object_isHyperlink(k)) {
      if (long err = recolour(w, k); err != 0) return err;
      // A link is recoloured as a whole; links inside it are not looked for.
      continue;
    }
    if (long err = walkLinks(w, k, depth + 1); err != 0) return err;
  }
  return 0;
}

// Works backwards, which matters when two runs share their parent's rule. The first entry then
// holds the document's colour and the second the link colour already set; undoing the second first
// leaves the document's colour in place.
long restoreLinks(Edr *doc, Layout_SavedHyperlinks *list) {
  long first = 0;
  while (list->count > 0) {
    Layout_SavedHyperlink &e = list->entries[--list->count];
    Edr_StyleRule *rule = nullptr;
    long err = Edr_Internal_Obj_getGroupStyleRule(doc, e.run, 2, &rule);
    if (err == 0 && rule != nullptr) {
      Edr_StyleRule_removeProperty(rule, P::Edr_Style_PropertyType_Color, nullptr);
      Edr_StyleRule_removeProperty(rule, P::Edr_Style_PropertyType_WenaxUnderlineType, nullptr);
      // A property that was unset before stays removed.
      if (e.colourSaved) err = Edr_StyleRule_addPropertyUnique(rule, &e.colour, nullptr);
      if (err == 0 && e.underlineSaved) err = Edr_StyleRule_addPropertyUnique(rule, &e.underline, nullptr);
      if (err == 0) {
        err = setQuietly(doc, e.run, rule);
      } else {
        Edr_StyleRule_destroy(rule);
      }
    }
    // Freed whether or not this entry could be restored, and the loop goes on, so one failure does
    // not leave the other links recoloured.
    Edr_Style_destroyProperty(&e.colour);
    Edr_Style_destroyProperty(&e.underline);
    // The first error is the one reported.
    if (first == 0) first = err;
  }
  Pal_Mem_free(list->entries);
  *list = {};
  return first;
}

}  // namespace

// Called in pairs with the same list: the first call recolours the links below textGroup, the
// second puts everything back. The second call ignores textGroup, so it may be null.
long processHyperlinksStyle(Layout_ShapeFrame *f, Edr *doc, Edr_Object *textGroup, Layout_SavedHyperlinks *list) {
  if (list->made) return restoreLinks(doc, list);
  // Set before the walk, so that a walk that fails halfway can still be undone by the second call.
  list->made = 1;
  if (!isGroup(textGroup)) return 0;
  const Edr_Style_Palette *palette = f->context->palette;
  // The link colour is palette entry 6 for the older presentation type and 10 otherwise; a palette
  // too short for it leaves plain blue.
  int32_t entry = Edr_Internal_docType(doc) == kDocPpt ? 6 : 10;
  Edr_Style_Color colour{0, 0, 255, 255};
  if (palette != nullptr && entry < palette->count) colour = Edr_Style_Palette_colors(palette)[entry];
  HyperlinkWalk walk{f, doc, list, colour, 0};
  return walkLinks(&walk, textGroup, 0);
}

namespace {

// The text's style context, owned alone so that layout may change it.
struct TextStyle {
  Edr_Style_Context *style = nullptr;
  ~TextStyle() { Edr_Style_Context_destroy(style); }
};

// A container for content of the shape, which clips nothing, as the shape's other containers: what it holds
// may reach past its shape.
long newShapeContainer(Layout_ShapeFrame *f, DisplayCont **out) {
  Layout_DrawingContext *c = f->context;
  DisplayCont_Header h{};
  h.document = c->document;
  h.box = *BoundingBox_getMax();
  // The drawing's own container serves as the header where there is one; otherwise the header
  // carries just the document and the largest box.
  long err = Layout_Container_create(out, c->container != nullptr ? c->container : &h, nullptr);
  // Set again, because a header taken from the drawing's container brings that container's bounds
  // along.
  if (err == 0) (*out)->box = *BoundingBox_getMax();
  return err;
}

// Hands every object of the list to the container, with its clips, group alphas and soft masks as
// containers of their own.
long moveListInto(Layout_State *s, Edr_Layout_List *list, DisplayCont *container) {
  // Clips are split out first, because the next test has to see the containers this makes.
  if (long err = Edr_Layout_List_splitClipObjects(list); err != 0) return err;
  if (Edr_Layout_List_hasContainers(list)) return Edr_Layout_List_associateWithContainers(s->engine, list, container);
  // A null result is a failure only if the list had something to hand over; an empty list gives
  // null as well.
  if (Edr_Layout_List_aggregateZordered(list, container) == nullptr && Edr_Layout_List_hasContent(list))
    return layout_err::kNoMemory;
  return 0;
}

// Moves what the text laid out into a new container at the end of the shape's stack.
long finishText(Layout_ShapeFrame *f, Layout_SavedHyperlinks *links, const BoundingBox &keptBox, bool inlineInline,
                bool noWrap) {
  Layout_DrawingContext *c = f->context;
  Layout_State *s = c->state;
  DisplayCont *container = nullptr;
  long err = newShapeContainer(f, &container);
  // Links are put back whether or not the container could be made, so the document never keeps the
  // link colours.
  long restored = processHyperlinksStyle(f, c->document, nullptr, links);
  if (err == 0) {
    err = insertContainerAsLastChild(f, container);
    if (err != 0) DisplayCont_destroy(container);
  }
  if (err == 0 && s->list != nullptr) {
    // Text in the shape goes into the container, and the extent from before the text is restored
    // so that the text does not enlarge it.
    if (!inlineInline) {
      err = moveListInto(s, s->list, container);
      s->extentBox = keptBox;
    } else if (noWrap && s->inlineList != nullptr) {
      err = Edr_Layout_List_concatenate(s->inlineList, s->list);
    }
  }
  // Pops only the entry pushed here. If the insertion failed, the top belongs to someone else and
  // must stay.
  if (f->stack.count > 1 && top(f)->container == container) Layout_ContainerStack_pop(&f->stack);
  // A layout error takes precedence over one from restoring the links.
  return err != 0 ? err : restored;
}

// Whether one of the shape's own rule sets makes it inherit from its placeholder.
bool inheritsFromPlaceholder(Edr_Object *shape) {
  const Edr_GroupOptional *x = isGroup(shape) ? Edr_getGroupData(shape)->extras : nullptr;
  if (x == nullptr) return false;
  // Searched in this order, and the first rule set that has the property decides, even if its
  // value is not Inherit.
  for (const Edr_StyleRule *rule : {x->attributeRule, x->attributeStyleRule, x->inlineStyleRule}) {
    const Edr_Style_Property *p =
        rule != nullptr ? Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_hspMaster) : nullptr;
    if (p != nullptr) return p->value == V::Edr_Style_PropertyValue_Inherit;
  }
  return false;
}

// The texts of the placeholders the shape inherits from fill what its own text leaves unset.
long mergePlaceholderTexts(Layout_ShapeFrame *f) {
  Edr_Object *shape = f->shape;
  // The step limit ends a chain of placeholders that runs in a circle; the test for shape itself
  // below catches only the shortest one.
  for (int steps = 0; steps < kLayout_DrawingMaxMasterSteps && inheritsFromPlaceholder(shape); ++steps) {
    Edr_Object *placeholder = nullptr;
    if (long err = Edr_Drawing_Internal_parentPlaceholder(f->context->document, shape, &placeholder); err != 0)
      return err;
    if (placeholder == nullptr || placeholder == shape) return 0;
    // The nearest placeholder is applied first, so it wins over those further up.
    if (Edr_Object *text = Layout_Shape_textGroupOf(placeholder); text != nullptr)
      if (long err = applyRules(f->properties, f->context, text, 1); err != 0) return err;
    shape = placeholder;
  }
  return 0;
}

}  // namespace

// Lets draw lay its output into a private list, then moves that list into a new container at the
// end of the shape's children. The state's list and extent are exchanged for the duration and put
// back before anything else, so the surrounding flow does not notice the drawing.
long Layout_Shape_drawIntoLastChild(Layout_ShapeFrame *f, long (*draw)(Layout_ShapeFrame *, void *), void *data) {
  Layout_State *s = f->context->state;
  if (s == nullptr || draw == nullptr) return layout_err::kBadArgument;
  Edr_Layout_List *own = Edr_Layout_List_create();
  if (own == nullptr) return layout_err::kNoMemory;
  Edr_Layout_List *flow = s->list;
  const BoundingBox kept = s->extentBox;
  s->list = own;
  long err = draw(f, data);
  // Restored before the error is looked at; otherwise a failed draw would leave the state pointing
  // at a list destroyed below.
  s->list = flow;
  s->extentBox = kept;
  DisplayCont *container = nullptr;
  // No container is made for a draw that produced nothing.
  if (err == 0 && Edr_Layout_List_hasContent(own)) {
    err = newShapeContainer(f, &container);
    if (err == 0) {
      err = insertContainerAsLastChild(f, container);
      if (err != 0) DisplayCont_destroy(container);
    }
    if (err == 0) {
      err = moveListInto(s, own, container);
      // Popped even if the move failed, so the stack has its earlier depth again.
      if (f->stack.count > 1 && top(f)->container == container) Layout_ContainerStack_pop(&f->stack);
    }
  }
  // Throws away whatever was not handed to a container, such as the output of a failed draw.
  Edr_Layout_List_destroyContent(own);
  Edr_Layout_List_destroy(own);
  return err;
}

// Merges the text's rules into the shape's properties, works out quarter turns and insets, sets
// size, alignment and turn on a private style, and lays the text out with it. The first attempt
// uses the shape's text rectangle, the second the whole area. finishText, or the code after the
// layout call, then restores links and extent. Without a text group or layout state there is
// nothing to do, and 0 is returned.
long callOriginalLayout(Layout_ShapeFrame *f, Edr_Object *textGroup, int noInsets) {
  Layout_DrawingContext *c = f->context;
  Edr *doc = c->document;
  Layout_State *s = c->state;
  if (!isGroup(textGroup) || s == nullptr) return 0;
  const int32_t type = docType(f);
  bool chartStart = false;
  // A chart's text sits one level down, in the first child of the marked group.
  if (type == kDocXlsx && isObjectOfType(doc, textGroup, "chartStart")) {
    textGroup = Edr_getFirstObjectInGroup(textGroup);
    chartStart = true;
    if (!isGroup(textGroup)) return 0;
  }
  // The text's own rotation, read only from the group's inline rule; it is subtracted from the
  // angle below.
  int32_t r = 0;
  {
    Edr_StyleRule *inlineRule = nullptr;
    if (long err = Edr_Internal_Obj_getGroupStyleRule(doc, textGroup, 2, &inlineRule); err != 0) return err;
    if (inlineRule != nullptr) {
      const Edr_Style_Property *p = Edr_StyleRule_getProperty(inlineRule, P::Edr_Style_PropertyType_Drawing_rotation);
      if (p != nullptr && (p->value == V::Edr_Style_PropertyValue_Kind_Number || p->value == V::Edr_Style_PropertyValue_Kind_Length))
        r = p->data.number;
      Edr_StyleRule_destroy(inlineRule);
    }
  }
  TextStyle text;
  if (long err = Edr_Style_Context_create(doc, &text.style, c->style, textGroup); err != 0) return err;
  if (long err = Edr_Style_Context_copyAndRelease(&text.style); err != 0) return err;
  // The text's own rules come before the placeholders', which only fill gaps; in the other order
  // the placeholder would win.
  if (long err = applyRules(f->properties, c, textGroup, 1); err != 0) return err;
  if (long err = mergePlaceholderTexts(f); err != 0) return err;
  // Read only after both merges, so the settings below include those from the text and its
  // placeholders.
  const Layout_DrawingProperties *t = f->properties;
  bool noWrap = number(t, P::Edr_Style_PropertyType_Drawing_WrapText, 0) != 0;
  bool inlineInline = c->inlineScale && c->textWrapping == V::Edr_Style_PropertyValue_Inline;
  // Smart art text is never broken into lines and goes into a container like text in a floating
  // shape.
  if (inlineInline && c->smartArt) {
    noWrap = true;
    inlineInline = false;
  }
  // q is the number of quarter turns, held to 0..3 by the mask here and after each later step.
  int32_t q = number(t, P::Edr_Style_PropertyType_Drawing_cdirFont, 0) & 3;
  uint16_t flip = keywordOf(Layout_Drawing_getProperty(t, P::Edr_Style_PropertyType_Drawing_flip));
  if ((q & 1) ? (flip == V::Edr_Style_PropertyValue_Both || flip == V::Edr_Style_PropertyValue_Left)
              : (flip == V::Edr_Style_PropertyValue_Top || flip == V::Edr_Style_PropertyValue_Both))
    q = (q + 2) & 3;
  int32_t flow = number(t, P::Edr_Style_PropertyType_Drawing_txflTextFlow, 0);
  // Flows 2 and 5 add a quarter turn; 1 and 3 add three, which is one turn back. q = 3 with flow 2
  // wraps to 0.
  if (flow == 2 || flow == 5) q = (q + 1) & 3;
  if (flow == 1 || flow == 3) q = (q + 3) & 3;
  // The rotations of the text and the shape are taken off the quarter turns: q = 1 in a shape
  // turned by 30 degrees leaves 60. In 64 bits, as the terms can add up.
  int64_t angle = int64_t{q} * kQuarterTurn - r - f->rotation;

  const BoundingBox keptBox = s->extentBox;
  bool tryRect = true;
  long result = 0;
  // At most two rounds. The second is reached only when the text did not fit its rectangle.
  for (int attempt = 0; attempt < 2; ++attempt) {
    BoundingBox area = {f->area.x0, f->area.y0, clamp32(int64_t{f->area.x0} + f->width),
                        clamp32(int64_t{f->area.y0} + f->height)};
    // A negative width or height gives swapped edges; the sizes and tests below need them in
    // order.
    if (area.x0 > area.x1) std::swap(area.x0, area.x1);
    if (area.y0 > area.y1) std::swap(area.y0, area.y1);
    BoundingBox rect = f->textRect;
    // The text rectangle is used only if it is not empty and lies wholly inside the shape's area.
    // Otherwise the area alone counts, and there is no second attempt.
    bool counts = tryRect && !noInsets && rect.x0 < rect.x1 && rect.y0 < rect.y1 && rect.x0 >= area.x0 &&
                  rect.y0 >= area.y0 && rect.x1 <= area.x1 && rect.y1 <= area.y1;
    if (q & 1) {
      // On its side the text sees width and height exchanged; area and rectangle are turned alike
      // so that their distances still compare.
      BoundingBox_rotate90(&area);
      if (counts) BoundingBox_rotate90(&rect);
    }
    int32_t insets[4] = {0, 0, 0, 0};  // left, top, right, bottom
    bool asymmetric = false;
    if (!noInsets) {
      // Spreadsheets use the fixed insets whatever the shape's own properties say.
      if (type == kDocXlsx) {
        insets[0] = kInsetX, insets[1] = kInsetY, insets[2] = kInsetX, insets[3] = kInsetY;
      } else {
        insets[0] = emuOrLength(t, P::Edr_Style_PropertyType_Drawing_dxTextLeft, kInsetX);
        insets[1] = emuOrLength(t, P::Edr_Style_PropertyType_Drawing_dyTextTop, kInsetY);
        insets[2] = emuOrLength(t, P::Edr_Style_PropertyType_Drawing_dxTextRight, kInsetX);
        insets[3] = emuOrLength(t, P::Edr_Style_PropertyType_Drawing_dyTextBottom, kInsetY);
      }
      if (counts) {
        // The insets are measured again from the edges of the area. For an area from 0 to 1000, a
        // rectangle from 100 to 900 and insets of 50, the left one is 100 + 50 = 150 and the right
        // one 1000 + 50 - 900 = 150.
        insets[0] = clamp32(int64_t{rect.x0} + insets[0] - area.x0);
        insets[1] = clamp32(int64_t{rect.y0} + insets[1] - area.y0);
        insets[2] = clamp32(int64_t{area.x1} + insets[2] - rect.x1);
        insets[3] = clamp32(int64_t{area.y1} + insets[3] - rect.y1);
        // Unequal sides are passed on as margins below instead of by shrinking the box.
        asymmetric = insets[0] != insets[2] || insets[1] != insets[3];
      }
      if (q != 0 && type != kDocXlsx) {
        int32_t old[4];
        // The insets move round by q places, so the old values are needed while the new ones are
        // written: q = 1 turns {1, 2, 3, 4} into {2, 3, 4, 1}.
        std::memcpy(old, insets, sizeof(old));
        insets[1] = old[(q + 1) & 3];
        insets[0] = old[q & 3];
        insets[3] = old[(q + 3) & 3];
        insets[2] = old[(q + 2) & 3];
      }
    }
    int64_t width = int64_t{area.x1} - area.x0, height = int64_t{area.y1} - area.y0;
    long err = 0;
    if (asymmetric && !noInsets && type != kDocXlsx) {
      // With margins set, the box keeps the full size of the area, and the margins hold the text
      // away from its edges.
      err = applyNumber(text.style, P::Edr_Style_PropertyType_MarginBottom, insets[3], true);
      if (err == 0) err = applyNumber(text.style, P::Edr_Style_PropertyType_MarginTop, insets[1], true);
      if (err == 0) err = applyNumber(text.style, P::Edr_Style_PropertyType_MarginLeft, insets[0], true);
      if (err == 0) err = applyNumber(text.style, P::Edr_Style_PropertyType_MarginRight, insets[2], true);
    } else if (chartStart) {
      // A chart's text lets its container grow rather than cut the text.
      if (s->rootContainer != nullptr && area.x1 + insets[0] + insets[2] > s->rootContainer->box.x1)
        s->rootContainer->box.x1 = clamp32(int64_t{area.x1} + insets[0] + insets[2]);
    } else {
      if (inlineInline && !c->smartArt) {
        // An inline drawing's box is moved outwards by its insets, and the width stays that of the
        // shape.
        area.x0 = clamp32(int64_t{area.x0} - insets[0]);
        area.x1 = clamp32(int64_t{area.x1} + insets[2]);
      } else if (int64_t{insets[0]} + insets[2] < width) {
        // Applied only if some width remains: insets of 6553 on each side take 13106, so in a box
        // 10000 wide they are ignored. The height is treated the same way on its own.
        area.x0 = clamp32(int64_t{area.x0} + insets[0]);
        width -= int64_t{insets[0]} + insets[2];
      }
      if (int64_t{insets[1]} + insets[3] < height) {
        area.y0 = clamp32(int64_t{area.y0} + insets[1]);
        height -= int64_t{insets[1]} + insets[3];
      }
    }
    int32_t anchor = number(t, P::Edr_Style_PropertyType_Drawing_anchorText, 0);
    static const uint16_t kAlign[9] = {
        V::Edr_Style_PropertyValue_Middle, V::Edr_Style_PropertyValue_Bottom, V::Edr_Style_PropertyValue_Top,
        V::Edr_Style_PropertyValue_Middle, V::Edr_Style_PropertyValue_Bottom, V::Edr_Style_PropertyValue_Top,
        V::Edr_Style_PropertyValue_Bottom, V::Edr_Style_PropertyValue_Top,    V::Edr_Style_PropertyValue_Bottom};
    // anchorText runs from 1 to 9 into the table; 0, which also stands for an unset property, and
    // other values align to the top.
    uint16_t align = anchor >= 1 && anchor <= 9 ? kAlign[anchor - 1] : static_cast<uint16_t>(V::Edr_Style_PropertyValue_Top);
    if (err == 0) err = applyKeyword(text.style, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, align);
    if (err == 0 && type == kDocXlsx)
      err = applyKeyword(text.style, P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    // A palette the text sets itself has priority. Otherwise the style is given a copy, as the
    // property is destroyed after use and the drawing's palette has to outlast it.
    if (err == 0 && c->palette != nullptr && !Edr_Style_isExplicitProperty(text.style, P::Edr_Style_PropertyType_WenaxPalette)) {
      Edr_Style_Palette *copy = nullptr;
      if (Edr_Style_Palette_copy(&copy, c->palette) != 0) {
        err = layout_err::kNoMemory;
      } else {
        Edr_Style_Property p;
        Edr_Style_initialiseProperty(&p);
        Edr_Style_setPropertyPalette(&p, copy);
        err = Edr_Style_applyProperty(text.style, &p);
        Edr_Style_destroyProperty(&p);
      }
    }
    // Set anew in each round, since the second uses the whole area and may have other sizes.
    if (err == 0) err = applyNumber(text.style, P::Edr_Style_PropertyType_Width, clamp32(width), true);
    if (err == 0) err = applyNumber(text.style, P::Edr_Style_PropertyType_Height, clamp32(height), true);
    if (err == 0)
      err = applyKeyword(text.style, P::Edr_Style_PropertyType_WhiteSpace,
                         noWrap || c->smartArt ? V::Edr_Style_PropertyValue_Pre : V::Edr_Style_PropertyValue_Wrap);
    // Whole turns need no transform: q = 2 in a shape turned by 180 degrees gives 0. The remainder
    // keeps its sign, so -30 degrees stays -30.
    if (err == 0 && angle % (int64_t{360} << 16) != 0) {
      Wasp_Transform turn;
      Wasp_Transform_setId(&turn);
      Wasp_Transform_rotate(&turn, clamp32(angle % (int64_t{360} << 16)));
      // Only the turning part is passed on; the place comes from the coordinates given to the
      // layout call.
      auto *matrix = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
      if (matrix == nullptr) {
        err = layout_err::kNoMemory;
      } else {
        *matrix = {turn.a, turn.b, turn.c, turn.d, 0, 0};
        Edr_Style_Property p;
        Edr_Style_initialiseProperty(&p);
        Edr_Style_setPropertyTransform(&p, P::Edr_Style_PropertyType_WenaxTransform, matrix);
        err = Edr_Style_applyProperty(text.style, &p);
        Edr_Style_destroyProperty(&p);
      }
    }
    if (err != 0) return err;
    // Emptied so that the layout collects the extent of this text alone; the former value is in
    // keptBox.
    Layout_Box_invalidate(&s->extentBox);
    Layout_SavedHyperlinks links{};
    // For other types the list is marked as made while empty, so the restoring call finds nothing
    // to put back.
    if (type == kDocPpt || type == kDocPptx) err = processHyperlinksStyle(f, doc, textGroup, &links);
    else links.made = 1;
    if (err == 0) {
      ObjInfo item{};
      item.object = textGroup;
      item.style = text.style;
      Layout_State *layout = s;
      // Layout measures y upward, the shape's area downward, hence the sign.
      err = Layout_processTextBox(&layout, &item, area.x0, clamp32(-int64_t{area.y0}));
    }
    if (err == 0 || err == kNothingLaidOut) return finishText(f, &links, keptBox, inlineInline, noWrap);
    if (err == kDoesNotFit && counts) {
      // Laid out again in the whole area, the text turned on by its quarter turns.
      processHyperlinksStyle(f, doc, nullptr, &links);
      tryRect = false;
      angle += int64_t{q} * kQuarterTurn;
      continue;
    }
    // If it does not fit the whole area either, what was laid out is kept and no error is
    // reported.
    if (err == kDoesNotFit) return finishText(f, &links, keptBox, inlineInline, noWrap);
    // Any other error: the links are put back all the same, so the document keeps its own colours.
    processHyperlinksStyle(f, doc, nullptr, &links);
    s->extentBox = keptBox;
    result = err;
    break;
  }
  return result;
}
