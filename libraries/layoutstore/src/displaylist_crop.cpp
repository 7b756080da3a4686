// Cropping a display list to a box, and justifying a line by widening its spaces.
#include <algorithm>
#include <climits>
#include <cstring>

#include "display/displaycont.h"
#include "display/services.h"
#include "layers.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

namespace {

// Cuts a display list to a rectangle, and stretches a line by sharing extra width among its
// spaces. Cropping visits the layers one by one and removes objects outside, shrinks boxes and
// shortens text between characters with the measurer from the layout services. What cannot be cut
// that way makes the layer's content move under a new Clip object. Widening works on a list with a
// single layer, and changes the boxes, the positions and, where the service allows, the text
// attributes together.
constexpr long kNoMemory = 1;

// Negating through unsigned avoids undefined overflow: INT_MIN yields itself, which still cancels
// the offset when added with wrapping.
int32_t negate(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }

// The extent belongs to exactly count characters, so callers can move edges by it without
// measuring again.
struct Measure {
  int32_t count;
  int32_t extent;
};

// How many characters fit in the width, to the nearest half character: one more is taken when more than
// half of its advance still fits.
bool measureToNearest(const Edr_Layout_LayoutServices *l, Layout_TextAttrs *attrs, const char16_t *chars,
                      int32_t count, int32_t width, Measure *out) {
  int32_t n = 0;
  int32_t extent = 0;
  if (l->measureText(attrs, chars, count, width, &n, &extent) != 0) return false;
  if (n < count && n >= 0) {
    int32_t one = 0;
    int32_t advance = 0;
    if (l->measureText(attrs, chars + n, 1, INT_MAX, &one, &advance) != 0) return false;
    // With width 105, 100 used and a next advance of 8, the 5 left exceed 4 and the character is
    // taken; with width 104 it is not.
    if (int64_t{width} - extent > advance / 2) {
      int32_t again = 0;
      // The longer run is measured as a whole, since the advance of a character measured alone
      // need not be what it adds to the run.
      if (l->measureText(attrs, chars, n + 1, INT_MAX, &again, &extent) != 0) return false;
      n++;
    }
  }
  *out = {n, extent};
  return true;
}

void dropLeading(Edr_Layout_StaticObject *o, int32_t n) {
  // An owned buffer must keep its start address so that it can be freed, so its characters are
  // moved down; a borrowed one is just entered further on. n must not exceed the count. firstIndex
  // follows, keeping the link to the position in the source text.
  Edr_Layout_TextPart &t = o->u.text;
  if (o->flags & edr_layout_flag::kOwnsCharacters)
    std::memmove(t.characters, t.characters + n, (t.count - static_cast<uint32_t>(n)) * sizeof(char16_t));
  else
    t.characters += n;
  t.count -= static_cast<uint32_t>(n);
  t.firstIndex += n;
}

// Removed asks the caller to unlink and destroy the object. NeedsClip means that measuring was not
// possible, perhaps after the start was already cut, so the layer has to be clipped.
enum class Trim { Kept, Removed, NeedsClip };

// Trims a Text object that sticks out sideways to the characters inside the crop rectangle.
Trim trimText(Edr_Layout_StaticObject *o, const BoundingBox &r) {
  const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
  Edr_Layout_TextPart &t = o->u.text;
  // Without the measurer the run cannot be cut between characters; it is clipped like a picture instead.
  if (l == nullptr || l->measureText == nullptr) return Trim::NeedsClip;
  bool rtl = l->isRightToLeft != nullptr && l->isRightToLeft(t.attrs);
  int64_t x0 = int64_t{o->offsetX} + o->box.x0;
  int64_t x1 = int64_t{o->offsetX} + o->box.x1;
  // Dropping works from the first character, which lies at the right edge in right-to-left text.
  // Left to right, a run starting at 90 with the crop starting at 100 has 10 to drop.
  int64_t dropStart = rtl ? x1 - r.x1 : r.x0 - x0;
  if (dropStart > 0 && t.count > 0) {
    Measure m;
    int32_t width = static_cast<int32_t>(std::min<int64_t>(dropStart, INT_MAX));
    if (!measureToNearest(l, t.attrs, t.characters, static_cast<int32_t>(t.count), width, &m)) return Trim::NeedsClip;
    // If the remaining text would begin beyond the far side of the rectangle, nothing of it is
    // left to show.
    if (rtl ? x1 - m.extent < r.x0 : x0 + m.extent > r.x1) return Trim::Removed;
    dropLeading(o, m.count);
    // Box 0 to 50 at offset 90 losing 10 on the left becomes 0 to 40 at offset 100, so the right
    // edge stays at 140. In right-to-left text the left edge stays, so the offset needs no change.
    o->box.x1 -= m.extent;
    if (!rtl) o->offsetX += m.extent;
  }
  // The first cut may have moved the edges, so they are worked out again before the end is tested.
  x0 = int64_t{o->offsetX} + o->box.x0;
  x1 = int64_t{o->offsetX} + o->box.x1;
  int64_t room = rtl ? x1 - r.x0 : r.x1 - x0;
  bool over = rtl ? x0 < r.x0 : x1 > r.x1;
  if (over && t.count > 0) {
    Measure m;
    int32_t width = static_cast<int32_t>(std::clamp<int64_t>(room, 0, INT_MAX));
    if (!measureToNearest(l, t.attrs, t.characters, static_cast<int32_t>(t.count), width, &m)) return Trim::NeedsClip;
    // The width that goes with the dropped end. Right to left, box 0 to 50 at offset 100 with 30
    // kept becomes 0 to 30 at offset 120, leaving the right edge at 150.
    int32_t difference = static_cast<int32_t>(int64_t{o->box.x1} - o->box.x0 - m.extent);
    t.count = static_cast<uint32_t>(m.count);
    o->box.x1 -= difference;
    if (rtl) o->offsetX += difference;
  }
  return t.count == 0 ? Trim::Removed : Trim::Kept;
}

// Moves the layer's objects under a new Clip object clipped to r; the layer keeps them on failure.
long clipLayer(Edr_Layout_SubList *layer, const BoundingBox &r) {
  // Everything that can fail is done before the layer is touched, so the error path just has to
  // release the new parts.
  Edr_Layout_StaticObject *clip = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Clip, nullptr, nullptr, 0);
  auto *sub = static_cast<Edr_Layout_SubList *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_SubList)));
  Wasp_Path *rect = nullptr;
  long err = clip == nullptr || sub == nullptr ? kNoMemory : Wasp_Path_create(&rect, Wasp_Path_DefaultResolution);
  if (err == 0) err = Wasp_Path_box(rect, &r);
  Edr_Layout_Clip entry = {1, nullptr, 0, 0, nullptr, rect, 1};
  Edr_Layout_Clip *clips = nullptr;
  if (err == 0) err = Edr_Layout_Clip_copyAndUpdateList(&clips, layer->clipList, &entry);
  Wasp_Path_destroy(rect);
  if (err != 0) {
    Pal_Mem_free(sub);
    Edr_Layout_StaticObject_destroy(clip);
    return err;
  }
  *sub = *layer;
  // These links belong to the layer's place in the list and would tie the inner copy to layers
  // outside the Clip object.
  sub->next = nullptr;
  sub->pushedFrom = nullptr;
  sub->clipList = clips;
  // For an empty layer the copied lastNext points at the old layer's own first field, so it has to
  // be set anew. With objects it points into the last of them and stays valid.
  if (layer->first == nullptr) layers::reset(sub);
  // The objects belong to the inner layer now; the outer one is emptied before the Clip object
  // becomes its sole content.
  layers::reset(layer);
  clip->box = r;
  clip->u.clip.subList = sub;
  layers::append(layer, clip);
  return 0;
}

long cropLayer(Edr_Layout_SubList *layer, const BoundingBox &c, int strictH, int strictV, int *cut) {
  BoundingBox r = c;
  bool needsClip = false;
  bool anyKept = false;
  long err = 0;
  BoundingBox kept = BoundingBox_empty;
  // link addresses the pointer that leads to the current object, so removing one is a single
  // assignment, for the first object too.
  Edr_Layout_StaticObject **link = &layer->first;
  while (*link != nullptr) {
    Edr_Layout_StaticObject *o = *link;
    BoundingBox ob;
    BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &ob);
    // The container a box carries (a marquee's) lies in the page's chain and is drawn whatever becomes of
    // the box: the box stays whole to carry it along, and the container takes the crop as a clip.
    DisplayCont *carried = o->kind == LayoutObject_Box ? o->u.box.subContainer : nullptr;
    bool remove = carried == nullptr && (ob.x0 >= ob.x1 || ob.y0 >= ob.y1 || BoundingBox_isOutside(&ob, &r));
    if (carried != nullptr) {
      if (!BoundingBox_isBoxInside(&r, &ob)) {
        if (cut != nullptr) *cut = 1;
        long clipped = Edr_Layout_Clip_addBox(&carried->clipList, &r);
        // The first error is remembered and the walk goes on, so the remaining objects are still
        // cropped.
        if (err == 0) err = clipped;
      }
    } else if (!remove) {
      int64_t halfH = (int64_t{ob.y1} - ob.y0) / 2;
      int64_t halfW = (int64_t{ob.x1} - ob.x0) / 2;
      int64_t below = int64_t{ob.y1} - r.y1;
      int64_t above = int64_t{r.y0} - ob.y0;
      int64_t rightOver = int64_t{ob.x1} - r.x1;
      int64_t leftOver = int64_t{r.x0} - ob.x0;
      bool anySide = o->kind == LayoutObject_Text || o->kind == LayoutObject_Box || strictH;
      // Without the strict rule an overhang must exceed half the height to count: of 100 units, 50
      // below the edge do not count and 51 do.
      bool vertical = strictV ? (below > 0 || above > 0) : (halfH < below || halfH < above);
      // Text and boxes can be shortened sideways, so any overhang counts for them; other kinds
      // follow the half rule unless strictH is set.
      bool horizontal = anySide ? (rightOver > 0 || leftOver > 0) : (halfW < rightOver || halfW < leftOver);
      bool text = o->kind == LayoutObject_Text;
      bool box = o->kind == LayoutObject_Box;
      // A picture, path or grid that sticks out at all is clipped, whether or not the overhang counts as a
      // cut: the sides' rules only decide what is reported.
      if (!text && !box && !BoundingBox_isBoxInside(&r, &ob)) needsClip = true;
      if (vertical || horizontal) {
        // Objects dropped because they lie wholly outside do not get here, so they do not set the
        // flag.
        if (cut != nullptr) *cut = 1;
        if (box) {
          BoundingBox_intersect(&ob, &r);
          // The intersection was made in list coordinates; taking the offset off again gives the
          // box relative to the object.
          BoundingBox_offset2(&ob, negate(o->offsetX), negate(o->offsetY), &o->box);
        } else if (text) {
          // A line of text cannot be cut across its height, so it goes as a whole; strictH asks
          // for the same when it sticks out sideways.
          if (vertical || strictH) {
            remove = true;
          } else {
            Trim t = trimText(o, r);
            if (t == Trim::Removed) remove = true;
            if (t == Trim::NeedsClip) needsClip = true;
          }
        }
      }
    }
    if (remove) {
      *link = o->next;
      Edr_Layout_StaticObject_destroy(o);
      continue;
    }
    anyKept = true;
    // Trimming may have changed the box and the offset, so the object's area is computed afresh
    // before it joins the kept area.
    BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &ob);
    BoundingBox_join(&kept, &ob);
    link = &o->next;
  }
  // link has ended at the last kept object's next field, or at first when none is left. Appending
  // relies on this, including the append in clipLayer.
  layer->lastNext = link;
  // The clip rectangle is narrowed to what was kept, so that it claims no empty space.
  if (anyKept) BoundingBox_intersect(&r, &kept);
  if (needsClip) {
    long clipped = clipLayer(layer, r);
    if (err == 0) err = clipped;
  }
  return err;
}

}  // namespace

long Edr_Layout_List_cropToBox(Edr_Layout_List *list, const BoundingBox *box, int strictHorizontal,
                               int strictVertical, int *cut) {
  if (box->x0 >= box->x1 || box->y0 >= box->y1) {
    // Nothing is left to see, the containers the boxes carry included: they outlive the boxes.
    long err = 0;
    for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
        if (o->kind == LayoutObject_Box && o->u.box.subContainer != nullptr) {
          long clipped = Edr_Layout_Clip_addBox(&o->u.box.subContainer->clipList, box);
          if (err == 0) err = clipped;
        }
    // The objects go last, because the loop above reaches the carried containers through them.
    Edr_Layout_List_destroyContent(list);
    return err;
  }
  // Cleared once for the whole list, since the layers just ever set it to 1.
  if (cut != nullptr) *cut = 0;
  long first = 0;
  for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) {
    long err = cropLayer(l, *box, strictHorizontal, strictVertical, cut);
    if (first == 0) first = err;
  }
  return first;
}

int Edr_Layout_List_widen(Edr_Layout_List **plist, int32_t extraWidth, uint16_t direction,
                          Layout_TextAttrsCache *cache) {
  Edr_Layout_List *list = *plist;
  // Several layers do not form one line in order, so the list is left unchanged; 0 reports this.
  // The result is 1 otherwise, even when there is no space to widen.
  if (list->first != list->last) return 0;
  Edr_Layout_SubList *layer = list->first;
  int64_t spaces = 0;
  // Spaces at the end of the line do not share in the division; a later character or an object
  // that is not text makes them inner ones. In "a b c " there are three spaces, one trailing and
  // two inner.
  int64_t trailing = 0;
  for (Edr_Layout_StaticObject *o = layer->first; o != nullptr; o = o->next) {
    if (o->kind != LayoutObject_Text) {
      trailing = 0;
      continue;
    }
    for (uint32_t i = 0; i < o->u.text.count; i++) {
      if (o->u.text.characters[i] == u' ') {
        spaces++;
        trailing++;
      } else {
        trailing = 0;
      }
    }
  }
  int64_t inner = spaces - trailing;
  if (inner <= 0) return 1;
  // The division drops the remainder: 100 over 3 spaces gives 33 each and leaves 1 unused.
  int32_t e = static_cast<int32_t>(extraWidth / inner);
  bool rtl = direction == Edr_Style_PropertyValue_Rtl;
  const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
  int64_t passed = 0;
  for (Edr_Layout_StaticObject *o = layer->first; o != nullptr; o = o->next) {
    // Left to right, an object moves by the widening of those before it. With e = 10 and objects
    // holding 1, 2 and 0 spaces, the moves are 0, 10 and 30.
    if (!rtl) Edr_Layout_StaticObject_moveByOffset(o, static_cast<int32_t>(e * passed), 0);
    if (o->kind == LayoutObject_Text) {
      int64_t own = 0;
      for (uint32_t i = 0; i < o->u.text.count; i++)
        if (o->u.text.characters[i] == u' ') own++;
      if (own > 0) {
        o->box.x1 = static_cast<int32_t>(o->box.x1 + e * own);
        passed += own;
        Layout_TextAttrs *wider = nullptr;
        if (l != nullptr && l->widenTextAttrs != nullptr && l->widenTextAttrs(cache, o->u.text.attrs, e, &wider) == 0 &&
            wider != nullptr) {
          // The old attributes are released once their replacement exists. If widening them fails,
          // the text keeps the old ones although its box has grown.
          if (o->u.text.attrs != nullptr && l->releaseTextAttrs != nullptr) l->releaseTextAttrs(o->u.text.attrs);
          o->u.text.attrs = wider;
        }
      }
    }
    // Right to left, the box has grown at its right edge, so the object's own widening counts in
    // the move as well: the same three objects move by -10, -30 and -30.
    if (rtl) Edr_Layout_StaticObject_moveByOffset(o, static_cast<int32_t>(-e * passed), 0);
  }
  return 1;
}
