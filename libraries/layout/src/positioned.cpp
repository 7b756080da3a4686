// Positioned content: the walk that places each item at an origin plus the latest positioned-origin offset,
// the clips, soft masks and group alpha it pushes, and the text boxes it lays out as flows of their own;
// and the access-key hints of text layout.
#include "layout/positioned.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "display/clip.h"
#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/context.h"
#include "layout/errors.h"
#include "layout/images.h"
#include "layout/iter.h"
#include "layout/labels.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/textattrs.h"
#include "layout/texthooks.h"
#include "layout/utils.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/thread.h"
#include "wasp/compact_path.h"
#include "wasp/transform.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// The count is local to one call of walk, so a walk offers a yield at its items 256, 512 and so
// on, and a shorter one offers none itself.
constexpr uint32_t kYieldEvery = 256;
// The soft-mask kinds of the display list.
constexpr int32_t kSoftMaskPop = 0;
constexpr int32_t kSoftMaskAlpha = 1;
constexpr int32_t kSoftMaskLuminosity = 2;
constexpr int32_t kSoftMaskEnd = 3;
constexpr Edr_Style_Color kAccessKeyHintColour = {0, 0, 255, 128};

// A null style reads as 0, so callers can compare the result with the values they know without a
// null check of their own.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

// The item's WenaxTransform as a graphics transform.
bool itemTransform(const Edr_Style_Context *style, Wasp_Transform *out) {
  // Without such a transform the output is left untouched, so the result must be looked at before
  // the transform is used.
  const Edr_Style_Matrix *m = Layout_Style_getTransform(style, P::Edr_Style_PropertyType_WenaxTransform);
  if (m == nullptr) return false;
  *out = {m->a, m->b, m->c, m->d, m->x, m->y};
  return true;
}

// The vector mapped by the transform's matrix alone.
Wasp_Point turned(Wasp_Point v, const Wasp_Transform &t) {
  // The translation is cleared on a copy because v is a distance and not a place. With a matrix
  // that doubles and tx = 100, the vector (10, 0) becomes (20, 0) and not (120, 0).
  Wasp_Transform linear = t;
  linear.tx = linear.ty = 0;
  Wasp_Transform_transformPoint(&v, &linear);
  return v;
}

// An object's box is relative to its offset: x0 = -50 with offsetX = 200 gives 150 on the page.
// The sums are made in 64 bits and then clamped, so extreme coordinates cannot wrap round.
BoundingBox pageBoxOf(const Edr_Layout_StaticObject *o) {
  return {pal::saturate32(int64_t{o->box.x0} + o->offsetX), pal::saturate32(int64_t{o->box.y0} + o->offsetY),
          pal::saturate32(int64_t{o->box.x1} + o->offsetX), pal::saturate32(int64_t{o->box.y1} + o->offsetY)};
}

// Puts the object on the flow layer of the state's list; its page box joins the state's extent.
void store(Layout_State *s, Edr_Layout_StaticObject *o) {
  // The z-order is set on the list and not on the object, so it has to come before the store it is
  // meant for.
  Edr_Layout_List_setZorder(s->list, edr_zorder::kFlow);
  Edr_Layout_storeObject(s, s->list, o, 0);
  // The offsets must be final by now. The extent collected here is what Layout_processTextBox
  // later reads as the height of its content.
  BoundingBox b = pageBoxOf(o);
  Layout_Box_join(&s->extentBox, &b);
}

// The hook makes up to two objects for one item, and from then on this function has to store or
// destroy each of them.
long placePaths(Layout_State *s, const ObjInfo &item, const Wasp_Transform *t, Wasp_Point at) {
  Layout_TextHooks *h = Layout_getTextHooks();
  // With no hook installed a path places nothing, which is not an error.
  if (h->makePathObjects == nullptr) return 0;
  Edr_Layout_StaticObject *stroke = nullptr, *fill = nullptr;
  if (long err = h->makePathObjects(s, &item, &stroke, &fill); err != 0) return err;
  long err = 0;
  // Fill goes first, so that the stroke follows it in the list.
  for (Edr_Layout_StaticObject *o : {fill, stroke}) {
    if (o == nullptr) continue;
    // After a failure err stays set and the loop still runs on, so that the other object is
    // destroyed too and does not leak. A fill that was stored before the stroke failed stays in
    // the list.
    if (err == 0 && t != nullptr) err = Layout_copyTransform(s->engine, o, t);
    if (err != 0) {
      Edr_Layout_StaticObject_destroy(o);
      continue;
    }
    o->offsetX = at.x;
    o->offsetY = at.y;
    store(s, o);
  }
  return err;
}

// The text is first made into an object and measured, and only then shifted by its alignment: the
// position given is an anchor, and the measured box tells how far the text must move from it.
long placeText(Layout_State *s, const ObjInfo &item, const Wasp_Transform *t, Wasp_Point at) {
  const Edr_Style_Context *style = item.style;
  pal::MemPtr<char16_t> pageNumber;
  const char16_t *text = nullptr;
  uint32_t length = 0;
  // A page number needs a page description; without one the item's own text is placed, as for any
  // other item.
  if (valueOf(style, P::Edr_Style_PropertyType_WenaxInsertPageNumber) != 0 && s->pageDesc != nullptr) {
    char16_t *made = nullptr;
    int32_t made_length = 0;
    if (long err = Layout_pageNumberToString(Layout_currentPageNumber(s), style, &made, &made_length); err != 0)
      return err;
    // The made string is owned from here, so each early return below frees it.
    pageNumber.reset(made);
    text = made;
    length = made_length > 0 ? static_cast<uint32_t>(made_length) : 0;
  } else {
    Layout_getText(s, &item, &text, nullptr, &length);
  }
  // Empty text is a success that places nothing.
  if (text == nullptr || length == 0) return 0;
  Layout_TextAttrs attrs{};
  if (long err = Layout_getTextAttrs(s, style, &attrs); err != 0) return err;
  // The bit is set or cleared from the item in both cases, so the item's direction overrides
  // whatever Layout_getTextAttrs put there.
  if (item.flags & layout_item::kRightToLeft)
    attrs.textFlags |= layout_text::kRightToLeft;
  else
    attrs.textFlags &= ~layout_text::kRightToLeft;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_createEx(s, &item, LayoutObject_Text, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  Edr_Layout_TextPart &part = o->u.text;
  if (s->layoutContext == nullptr ||
      Layout_TextAttrs_getCached(&s->layoutContext->textAttrs, &attrs, &part.attrs) != 0 || part.attrs == nullptr) {
    Edr_Layout_StaticObject_destroy(o);
    return layout_err::kNoMemory;
  }
  part.count = length;
  part.firstIndex = pal::saturate32(int64_t{item.start} + item.offset);
  // A made page number passes to the object, and the flag records that. Other text stays borrowed,
  // so the object must not be marked as its owner.
  if (pageNumber) {
    part.characters = pageNumber.release();
    o->flags |= edr_layout_flag::kOwnsCharacters;
  } else {
    part.characters = const_cast<char16_t *>(text);
  }
  Layout_Style_getColor(style, P::Edr_Style_PropertyType_Color, &part.colour, 1);
  // The alignment below reads this box, so it must be measured first, and before the transform is
  // copied in, since the shift is worked out along the unturned text.
  if (long err = Layout_setBBoxOnObject(o); err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  const BoundingBox &b = o->box;
  // With a box from x0 = 0 to x1 = 600, right alignment gives dx = -600 and centre gives -300;
  // other values leave the text starting at the anchor.
  int64_t dx = 0, down = 0;
  uint16_t align = valueOf(style, P::Edr_Style_PropertyType_TextAlign);
  if (align == V::Edr_Style_PropertyValue_Right)
    dx = -int64_t{b.x1};
  else if (align == V::Edr_Style_PropertyValue_Center)
    dx = (int64_t{b.x0} - b.x1) / 2;
  // A positive down lowers the text. With y0 = -50 and y1 = 200, bottom gives -50, which raises
  // the text until its lower edge is on the anchor; top gives 200, which brings the upper edge
  // there; middle gives 125, half the height. Any other value leaves the baseline on the anchor.
  uint16_t vertical = valueOf(style, P::Edr_Style_PropertyType_VerticalAlign);
  if (vertical == V::Edr_Style_PropertyValue_Bottom)
    down = b.y0;
  else if (vertical == V::Edr_Style_PropertyValue_Middle)
    down = (int64_t{b.y1} - b.y0) / 2;
  else if (vertical == V::Edr_Style_PropertyValue_Top)
    down = b.y1;
  Wasp_Point shift = {pal::saturate32(dx), pal::saturate32(-down)};
  if (t != nullptr) {
    // The shift turns with the item, so that alignment runs along the turned text. Only the matrix
    // is applied, because the object gets the whole transform for itself.
    shift = turned(shift, *t);
    if (long err = Layout_copyTransform(s->engine, o, t); err != 0) {
      Edr_Layout_StaticObject_destroy(o);
      return err;
    }
  }
  o->offsetX = pal::saturate32(int64_t{at.x} + shift.x);
  o->offsetY = pal::saturate32(int64_t{at.y} + shift.y);
  store(s, o);
  return 0;
}

// The object comes from one of two makers, depending on whether the item is a bitmap or an image
// URL. It is then fitted either by the item's transform or by crop, scaling and flip, but not by
// both.
long placeImage(Layout_State *s, const ObjInfo &item, const Wasp_Transform *t, Wasp_Point at, int imagePlacement) {
  const bool bitmap = Edr_getObjectType(item.object) == Edr_ObjectType_Bitmap;
  Edr_Layout_StaticObject *o = nullptr;
  long err = bitmap ? Layout_makePositionedImageObject(s, &o, &item) : Layout_makePositionedImageUrlObject(s, &o, &item);
  if (err == 0) {
    if (t != nullptr) {
      err = Layout_copyTransform(s->engine, o, t);
    } else {
      // The kind is tested as well, because the URL maker can hand back another kind of object,
      // such as the filled paths of a turned picture, to which this crop does not apply.
      if (!bitmap && o->kind == LayoutObject_ImageUrl) Layout_Image_applyCrop(item.style, o);
      err = Layout_applyScalingToImage(s, item.style, o, 0, 0);
      if (err == 0) err = Layout_Image_applyFlipRotate(s->engine, item.style, o);
    }
    // Only a step after the making gets here with an object to destroy; when the maker itself
    // fails, nothing is freed.
    if (err != 0) Edr_Layout_StaticObject_destroy(o);
  }
  // A picture with nothing to show is dropped and the walk goes on.
  if (err == kLayout_ImageNothing) return 0;
  if (err != 0) return err;
  o->offsetX = at.x;
  // With imagePlacement the picture is lowered by its own height, so that the position marks its
  // top: at.y = -100 and a height of 40 give -140. The box must have its final size by now, hence
  // the scaling before this line.
  o->offsetY = imagePlacement ? pal::saturate32(int64_t{at.y} - (int64_t{o->box.y1} - o->box.y0)) : at.y;
  store(s, o);
  return 0;
}

// The data is copied, attached to a new object and measured, in that order, because the measuring
// of a transformed path reads both data and transform from the object.
long placeCompactPath(Layout_State *s, const ObjInfo &item, const Wasp_Transform *t, Wasp_Point at) {
  const Edr_CompactPathData *data = Edr_getCompactPathData(item.object);
  Edr_CompactPathShared *shared = data != nullptr ? data->shared : nullptr;
  // A path without words places nothing and is no error.
  if (shared == nullptr || shared->wordCount <= 0) return 0;
  // The display object keeps a copy of its own: the model's may go while the page is shown.
  const size_t words = static_cast<size_t>(shared->wordCount) * sizeof(uint32_t);
  // Header and words share one block, so that a single free releases both; 10 words add 40 bytes
  // to the header.
  auto *stored = static_cast<CompactPath_Stored *>(Pal_Mem_malloc(sizeof(CompactPath_Stored) + words));
  if (stored == nullptr) return layout_err::kNoMemory;
  stored->box = {shared->box[0], shared->box[1], shared->box[2], shared->box[3]};
  stored->wordCount = static_cast<uint32_t>(shared->wordCount);
  stored->flags = 1;
  std::memcpy(CompactPath_Stored_entries(stored), Edr_CompactPath_words(shared), words);
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_createEx(s, &item, LayoutObject_CompactPath, 0);
  if (o == nullptr) {
    // The object does not hold the copy yet, so it has to be freed by hand here. Once ownsData is
    // set below, destroying the object is the only cleanup needed.
    Pal_Mem_free(stored);
    return layout_err::kNoMemory;
  }
  o->u.compactPath.data = stored;
  o->u.compactPath.ownsData = 1;
  long err = 0;
  // The stored box holds only for an untransformed path. With a transform the box is computed from
  // the object, after its own copy of the transform is in place.
  if (t == nullptr) {
    o->box = stored->box;
  } else if ((err = Wasp_Transform_dup(t, &o->transform)) == 0) {
    err = CompactPath_getBBox(s->engine, o, &o->box);
  }
  // A box without width or height drops the object, but err is still 0 then, so the walk goes on
  // with the next item.
  if (err != 0 || o->box.x0 >= o->box.x1 || o->box.y0 >= o->box.y1) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  o->offsetX = at.x;
  o->offsetY = at.y;
  store(s, o);
  return 0;
}

// Style objects among the items act as commands: they push or pop on the state's list, or replace
// the offset that walk adds to the items after them.
long placeStyle(Layout_State *s, const ObjInfo &item, const Wasp_Transform *t, Wasp_Point at, int transformOrigins,
                Wasp_Point *offset) {
  const Edr_Style_Property *p = Edr_getStyleData(item.object);
  if (p == nullptr) return 0;
  switch (p->id) {
    case P::Edr_Style_PropertyType_WenaxGroupAlpha:
      // Layout_processGroupAlpha reads the number without looking at the kind of value, so this
      // check has to come first.
      return p->value == V::Edr_Style_PropertyValue_Kind_Number ? Layout_processGroupAlpha(s, item.object) : 0;
    case P::Edr_Style_PropertyType_WenaxSoftMask:
      // Values must be filtered here because Layout_processSoftMask takes an unknown value for a
      // pop, which would remove an entry that some other item pushed.
      return p->value == V::Edr_Style_PropertyValue_Pop || p->value == V::Edr_Style_PropertyValue_AlphaDefinition ||
                     p->value == V::Edr_Style_PropertyValue_LuminosityDefinition ||
                     p->value == V::Edr_Style_PropertyValue_EndDefinition
                 ? Layout_processSoftMask(s, item.object)
                 : 0;
    case P::Edr_Style_PropertyType_WenaxClipPath: {
      // Layout_processClip treats a value that is neither a pop nor non-zero as an even-odd push
      // and reads its data as a path, so other values must stop here.
      if (p->value != V::Edr_Style_PropertyValue_Kind_PushNonZero &&
          p->value != V::Edr_Style_PropertyValue_Kind_PushEvenOdd && p->value != V::Edr_Style_PropertyValue_Pop)
        return 0;
      BoundingBox box{};
      return Layout_processClip(s, item.object, t, at, &box);
    }
    case P::Edr_Style_PropertyType_Position:
      if (p->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins) {
        Wasp_Point v = {p->data.position[0], p->data.position[1]};
        // An origin is a place, so the full transform applies, translation included, unlike the
        // shift in turned.
        if (transformOrigins && t != nullptr) Wasp_Transform_transformPoint(&v, t);
        *offset = v;
      }
      return 0;
    default:
      return 0;
  }
}

// Runs until the iterator gives no object or a step fails. The offset starts at zero in each call,
// so an origin set in one walk does not reach another.
long walk(Layout_State **layout, Layout_Iter *iter, int32_t x, int32_t y, int imagePlacement, int transformOrigins) {
  const bool pdf = (*layout)->document != nullptr && Edr_Internal_docType((*layout)->document) == edr_doctype::kPdf;
  Wasp_Point offset = {0, 0};
  uint32_t walked = 0;
  for (;;) {
    if (pdf) Layout_Iter_flushLine(iter);
    ObjInfo item{};
    if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
    if (item.object == nullptr) return 0;
    if (++walked % kYieldEvery == 0) Pal_Thread_allowYield();
    // Read afresh for each item, because laying out a text box is given the pointer to the state
    // and may leave another state there.
    Layout_State *s = *layout;
    // The origins count downwards while layout's y grows upwards, hence the sign: x = 1000, y =
    // 2000 and an offset of (50, 300) give (1050, -2300).
    const Wasp_Point at = {pal::saturate32(int64_t{x} + offset.x), pal::saturate32(-(int64_t{y} + offset.y))};
    long err = 0;
    if (Layout_isBlockLevel(item.style, item.object)) {
      // A text box in the panorel flow mode is passed over without an error.
      if (s->flowMode != kLayout_FlowPanorel) err = Layout_processTextBox(layout, &item, at.x, at.y);
      if (err != 0) return err;
      continue;
    }
    Wasp_Transform transform{};
    // Null stands for no transform. The pointer leads to a local of this round, so an object that
    // keeps the transform needs a copy, as Layout_copyTransform and Wasp_Transform_dup make.
    const Wasp_Transform *t = itemTransform(item.style, &transform) ? &transform : nullptr;
    // A turned or skewed item's pictures come as filled paths, which its transform can turn.
    const int32_t keptTurned = s->turnedItem;
    // Pure scaling (b = c = 0) does not count as turned, and neither does an exact quarter turn (a
    // = d = 0); a turn by 45 degrees, with all four set, does.
    if (t != nullptr && (t->b != 0 || t->c != 0) && (t->a != 0 || t->d != 0)) s->turnedItem = 1;
    switch (Edr_getObjectType(item.object)) {
      case Edr_ObjectType_Style:
        // The position was worked out before this call, so a new origin takes effect from the next
        // item on.
        err = placeStyle(s, item, t, at, transformOrigins, &offset);
        break;
      case Edr_ObjectType_Path:
        err = placePaths(s, item, t, at);
        break;
      case Edr_ObjectType_Text:
        err = placeText(s, item, t, at);
        break;
      case Edr_ObjectType_ImageUrl:
      case Edr_ObjectType_Bitmap:
        err = placeImage(s, item, t, at, imagePlacement);
        break;
      case Edr_ObjectType_CompactPath:
        err = placeCompactPath(s, item, t, at);
        break;
      default:
        break;
    }
    // Put back before the error check, so that the flag is right for the caller on failure too.
    s->turnedItem = keptTurned;
    if (err != 0) return err;
  }
}

// What a text box replaces in the state while it is laid out.
struct TextBoxSaved {
  Packer *packer;
  int32_t containingWidth;
  Edr_Layout_List *list;
  BoundingBox contentBox;
  BoundingBox extentBox;
  Layout_NextPageFn nextPage;
  int32_t turnedItem;
  int32_t inTextBox;

  // Has to be built before the first of these fields is replaced. The packer and list pointers are
  // only remembered here, not owned.
  explicit TextBoxSaved(const Layout_State &s)
      : packer(s.packer),
        containingWidth(s.containingWidth),
        list(s.list),
        contentBox(s.contentBox),
        extentBox(s.extentBox),
        nextPage(s.nextPage),
        turnedItem(s.turnedItem),
        inTextBox(s.inTextBox) {}
  // The state as it was; what the text box placed joins what was placed before it.
  void restore(Layout_State &s, const BoundingBox &placed) const {
    // The state is passed in and not remembered, because the block layout in between may have
    // changed which state is current.
    s.packer = packer;
    s.containingWidth = containingWidth;
    s.list = list;
    s.contentBox = contentBox;
    s.nextPage = nextPage;
    s.turnedItem = turnedItem;
    s.inTextBox = inTextBox;
    s.extentBox = extentBox;
    Layout_Box_join(&s.extentBox, &placed);
  }
};

}  // namespace

// Without a z-index the items go straight into the current list. With one they are gathered in a
// list of their own, so that folding the z-order touches only them and not what the list held
// before.
long Layout_handlePositionedOrigins(Layout_State **layout, Layout_Iter *iter, Edr_Style_Context *style, int32_t x,
                                    int32_t y, int imagePlacement, int transformOrigins) {
  if (layout == nullptr || *layout == nullptr || iter == nullptr || (*layout)->list == nullptr)
    return layout_err::kBadArgument;
  int32_t zIndex = 0;
  if (!Layout_Style_getNumber(style, P::Edr_Style_PropertyType_Zindex, &zIndex))
    return walk(layout, iter, x, y, imagePlacement, transformOrigins);
  Edr_Layout_List *own = Edr_Layout_List_create();
  if (own == nullptr) return layout_err::kNoMemory;
  // The state points at the temporary list only during the walk; the old list goes back before the
  // error is looked at, so no path leaves the state with a list about to be destroyed.
  Edr_Layout_List *kept = (*layout)->list;
  (*layout)->list = own;
  long err = walk(layout, iter, x, y, imagePlacement, transformOrigins);
  (*layout)->list = kept;
  if (err == 0) {
    // Folding must come before joining, as afterwards these objects could no longer be told from
    // the others.
    Edr_Layout_List_foldZordering(own, Edr_Layout_ZOrderFromCssZIndex(zIndex), 0);
    err = Edr_Layout_List_concatenate(kept, own);
  }
  // After a successful join the objects belong to the kept list, so their content is destroyed
  // only on failure; the list itself goes in both cases.
  if (err != 0) Edr_Layout_List_destroyContent(own);
  Edr_Layout_List_destroy(own);
  return err;
}

// The box is laid out as a flow in a borrowed state: packer, list, content box and page-break
// function are swapped, the block is laid out, and the result is aligned, cropped, turned and
// joined to the outer list. The state is put back on success and on failure.
long Layout_processTextBox(Layout_State **layout, const ObjInfo *item, int32_t x, int32_t y) {
  if (layout == nullptr || *layout == nullptr || item == nullptr) return layout_err::kBadArgument;
  Layout_State *s = *layout;
  const Edr_Style_Context *style = item->style;
  int32_t width = kLayout_TextBoxUnbounded, height = kLayout_TextBoxUnbounded, marginTop = 0;
  // Width and height stay unbounded, and the margin 0, where the style gives no length.
  Layout_Style_getLength(style, P::Edr_Style_PropertyType_Width, &width);
  const bool heightGiven = Layout_Style_getLength(style, P::Edr_Style_PropertyType_Height, &height) != 0;
  Layout_Style_getLength(style, P::Edr_Style_PropertyType_MarginTop, &marginTop);
  const uint16_t align = valueOf(style, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment);
  Wasp_Transform transform{};
  const bool turnedBox = itemTransform(style, &transform);
  const int32_t right = pal::saturate32(int64_t{x} + width);
  // A width of zero or less, or an x so large that the sum clamps to it, leaves no room, and the
  // item is passed over as a success.
  if (y == INT32_MIN || right <= x) return 0;
  // The box hangs from its top at y and is open downwards, so the given height never limits the
  // layout and only counts afterwards. With x = 100, width = 500 and y = -200 it spans 100 to 600,
  // from -200 down.
  BoundingBox box = {x, INT32_MIN, right, y};
  Packer *packer = nullptr;
  if (long err = Packer_create(&box, &packer); err != 0) return err;
  Edr_Layout_List *own = Edr_Layout_List_create();
  if (own == nullptr) {
    Packer_destroy(packer);
    return layout_err::kNoMemory;
  }
  const TextBoxSaved saved(*s);
  s->packer = packer;
  // Taken from the clamped edge and not from width, which can be larger when the box reaches the
  // end of the number range.
  s->containingWidth = pal::saturate32(int64_t{right} - x);
  s->list = own;
  s->contentBox = box;
  // The box must not run on to another page, whatever its length.
  s->nextPage = Layout_Page_neverBreak;
  s->turnedItem = turnedBox ? 1 : 0;
  s->inTextBox = 1;
  // Emptied so that after the layout it covers this box's content alone.
  Layout_Box_invalidate(&s->extentBox);
  Margin margins;
  Margin_init(&margins);
  long err = Layout_processBlockObject(layout, item, 0, 0, &margins, 0);
  s = *layout;
  const BoundingBox content = s->extentBox;
  // A top margin of 100, content 700 high and a remaining margin of 50 make 850. An invalid extent
  // means nothing was placed and counts as 0.
  const int64_t contentHeight =
      int64_t{marginTop} + (Layout_Box_valid(&content) ? int64_t{content.y1} - content.y0 : 0) + Margin_value(&margins);
  // Aligning in an unbounded box would move the content some thousands of inches off the page.
  if (err == 0 && heightGiven) {
    // With a content height of 850 in a height of 1000, middle moves the content by -75 and bottom
    // by -150, both downwards. Content taller than the box gives a positive move, upwards past the
    // top edge.
    if (align == V::Edr_Style_PropertyValue_Middle)
      Edr_Layout_List_moveByOffset(own, 0, pal::saturate32((contentHeight - height) / 2));
    else if (align == V::Edr_Style_PropertyValue_Bottom)
      Edr_Layout_List_moveByOffset(own, 0, pal::saturate32(contentHeight - height));
  }
  if (err == 0 && Layout_Style_isOverflowHidden(style) && contentHeight > height) {
    int32_t ascent = 0, descent = 0;
    err = Layout_getFontHeight(s, style, &ascent, &descent);
    if (err == 0) {
      // The last line that starts inside the box shows whole: the cut lies one line below its bottom.
      const int32_t bottom = pal::saturate32(int64_t{y} - height);
      // With y = -200, a height of 1000, ascent 90 and descent 30, the crop runs from -1320 up to
      // -170: one line below the bottom at -1200, and a third of the ascent above the top.
      BoundingBox crop = {box.x0, pal::saturate32(int64_t{bottom} - ascent - descent), box.x1,
                          pal::saturate32(int64_t{y} + ascent / 3)};
      err = Edr_Layout_List_cropToBox(own, &crop, 0, 0, nullptr);
    }
  }
  if (err == 0 && turnedBox) {
    // The box turns about its middle, using the content's height where none was given: x = 100,
    // width = 500, y = -200 and h = 1000 give (350, -700). This follows aligning and cropping,
    // which work along the unturned axes.
    const int64_t h = heightGiven ? height : contentHeight;
    const Wasp_Point centre = {pal::saturate32(int64_t{x} + width / 2), pal::saturate32(int64_t{y} - h / 2)};
    err = Edr_Layout_List_transform(s->engine, own, centre, &transform);
  }
  if (err == 0) {
    Edr_Layout_List_foldZordering(own, edr_zorder::kFlow, 0);
    // On success the objects pass to the outer list, which leaves only the emptied list to destroy
    // below.
    err = Edr_Layout_List_concatenate(saved.list, own);
  }
  if (err != 0) Edr_Layout_List_destroyContent(own);
  // Comes before the packer and list are destroyed, so that the state does not keep pointing at
  // them.
  saved.restore(*s, content);
  Packer_destroy(packer);
  Edr_Layout_List_destroy(own);
  return err;
}

// A pop ends here without reading a path. Any other value pushes an entry, and the caller must
// make sure that its data is a path.
long Layout_processClip(Layout_State *state, Edr_Object *styleObject, const Wasp_Transform *transform,
                        Wasp_Point position, BoundingBox *box) {
  if (state == nullptr || state->list == nullptr || styleObject == nullptr) return layout_err::kBadArgument;
  const Edr_Style_Property *p = Edr_getStyleData(styleObject);
  if (p == nullptr) return layout_err::kBadArgument;
  if (p->value == V::Edr_Style_PropertyValue_Pop) return Edr_Layout_List_pop(state->list);
  Edr_Layout_Clip entry{};
  entry.evenOdd = p->value == V::Edr_Style_PropertyValue_Kind_PushNonZero ? 0 : 1;
  Wasp_Transform own{};
  // The entry needs a transform it can point to, so the caller's const one is copied; a null
  // pointer in the entry means none.
  if (transform != nullptr) {
    own = *transform;
    entry.transform = &own;
  }
  entry.offsetX = position.x;
  entry.offsetY = position.y;
  entry.path = static_cast<Wasp_Path *>(p->data.pointer);
  long err = Edr_Layout_List_push(state->list, &entry);
  // The box is filled in only after a successful push; a pop or an error leaves it as the caller
  // set it.
  if (err == 0 && box != nullptr) Edr_Layout_Clip_getListBBox(state->engine, &entry, box);
  return err;
}

long Layout_processSoftMask(Layout_State *state, Edr_Object *styleObject) {
  if (state == nullptr || state->list == nullptr || styleObject == nullptr) return layout_err::kBadArgument;
  const Edr_Style_Property *p = Edr_getStyleData(styleObject);
  // A missing property or an unknown value ends up as a pop, so callers have to filter values
  // beforehand, as placeStyle does.
  int32_t kind = kSoftMaskPop;
  if (p != nullptr && p->value == V::Edr_Style_PropertyValue_AlphaDefinition) kind = kSoftMaskAlpha;
  if (p != nullptr && p->value == V::Edr_Style_PropertyValue_LuminosityDefinition) kind = kSoftMaskLuminosity;
  if (p != nullptr && p->value == V::Edr_Style_PropertyValue_EndDefinition) kind = kSoftMaskEnd;
  return Edr_Layout_List_pushSoftMask(state->list, kind);
}

long Layout_processGroupAlpha(Layout_State *state, Edr_Object *styleObject) {
  if (state == nullptr || state->list == nullptr || styleObject == nullptr) return layout_err::kBadArgument;
  const Edr_Style_Property *p = Edr_getStyleData(styleObject);
  if (p == nullptr) return layout_err::kBadArgument;
  // The number is read without checking the property's kind, which is left to the caller.
  return Edr_Layout_List_pushGroupAlpha(state->list, p->data.number);
}

// Adds a small box at the top left corner of the item's box, for items whose style has an access
// key. Missing arguments return 0, so a hint that cannot be made does not stop the text layout.
long Layout_addAccessKeyHint(Layout_State *state, const ObjInfo *item, Edr_Layout_List *list, Wasp_Point origin,
                             const BoundingBox *box) {
  if (state == nullptr || item == nullptr || item->object == nullptr || list == nullptr || box == nullptr) return 0;
  const uint16_t key = valueOf(item->style, P::Edr_Style_PropertyType_WapAccessKey);
  if (key != V::Edr_Style_PropertyValue_Kind_String && key != V::Edr_Style_PropertyValue_Kind_Number) return 0;
  Edr_Object *group = Edr_findFocusableGroup(state->document, item->object);
  // Only the first visible leaf of the focusable group gets a hint, so a group made of several
  // pieces of text shows one and not one for each.
  if (group == nullptr || !Edr_Object_isFirstVisibleLeaf(item->object, group)) return 0;
  Edr_Layout_StaticObject *hint = Edr_Layout_StaticObject_create(state, LayoutObject_Box, nullptr, nullptr, 0);
  if (hint == nullptr) return layout_err::kNoMemory;
  // The square lies below and to the right of its offset, so the offset is its top left corner; y1
  // is the upper edge of the item's box because y grows upwards.
  hint->box = {0, -kLayout_AccessKeyHintSize, kLayout_AccessKeyHintSize, 0};
  hint->offsetX = pal::saturate32(int64_t{origin.x} + box->x0);
  hint->offsetY = pal::saturate32(int64_t{origin.y} + box->y1);
  hint->u.box.fill.kind = edr_layout_fill::kSolid;
  hint->u.box.fill.value.colour = kAccessKeyHintColour;
  // Stored straight into the caller's list, without joining the state's extent as store does, so
  // hints add nothing to a measured content height.
  Edr_Layout_storeObject(state, list, hint, 0);
  return 0;
}

// Text layout reaches the hints through this hook, so only text laid out after this call can get
// them.
void Layout_installAccessKeyHints(void) { Layout_getTextHooks()->addAccessKeyHint = Layout_addAccessKeyHint; }
