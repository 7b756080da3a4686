// Hit testing on laid-out pages: the walk over a page's static objects with the object test, the
// neighbour-page search and the text position of a hit.
#include "search/hittest.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "display/displaycont.h"
#include "display/render_types.h"
#include "display/staticobject.h"
#include "edr/annotations.h"
#include "edr/cde.h"
#include "edr/editcallbacks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/notes.h"
#include "edr/traverse.h"
#include "layout/notes.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "pal/debug.h"
#include "search/geonav.h"
#include "wasp/bbox.h"

namespace {

using namespace edr_hit;

// Manager type that the rows mode looks up to tell groups inside a drawing from the other groups.
constexpr uint32_t kDrawingManager = 10;
constexpr int32_t kNeighbourShift = 786432;  // 12 inches, the shift when a neighbour's height is unknown

// Clamps a 64-bit result to the range INT32_MIN to kFar. As kFar is the upper bound, a capped
// distance can't exceed the starting value of Hit::best, so even the farthest object still counts
// while nothing better is held.
int32_t capped(int64_t v) { return v > kFar ? kFar : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

// Accepts null and returns false for it. Footnote and endnote groups matter because they stand at
// the top of their own tree, outside the document's root group.
bool isNoteGroup(Edr_Object *o) {
  if (o == nullptr || Edr_getObjectType(o) != Edr_ObjectType_Group) return false;
  const Edr_GroupData *g = Edr_getGroupData(o);
  return g != nullptr && (g->groupType == Edr_Note_FootnoteGroup || g->groupType == Edr_Note_EndnoteGroup);
}

// Climbs the parent links to the root of the object's tree. The argument must not be null; an
// object without a parent is its own top.
Edr_Object *topOf(Edr_Object *o) {
  while (o->parent != nullptr) o = o->parent;
  return o;
}

// Also true for the note group itself, since topOf returns a parentless object unchanged.
bool inNote(Edr_Object *o) { return isNoteGroup(topOf(o)); }

bool inAnnotation(Edr_Object *o) { return Edr_Object_isAnnotation(o, nullptr, nullptr) != 0; }

// Decides the kContent criterion. Pictures, paths and the compact kinds count by type alone, while
// text is looked at more closely so that empty runs and lone separators don't count.
bool isContent(Edr_Object *o) {
  switch (Edr_getObjectType(o)) {
    case Edr_ObjectType_Path:
    case Edr_ObjectType_ImageUrl:
    case Edr_ObjectType_CompactText:
    case Edr_ObjectType_CompactPath:
    case Edr_ObjectType_CompactTable:
    case Edr_ObjectType_Bitmap:
      return true;
    case Edr_ObjectType_Text: {
      const Edr_TextData *t = Edr_getTextData(o);
      if (t == nullptr || t->count == 0 || t->characters == nullptr) return false;
      // Longer runs pass without a look at their characters: two spaces count as content, one
      // space does not.
      if (t->count > 1) return true;
      const char16_t c = t->characters[0];
      // A single NUL, tab, line feed, vertical tab, carriage return, space or Unicode paragraph
      // separator (0x2029) is not content.
      return !(c == 0 || c == 9 || c == 10 || c == 11 || c == 13 || c == 0x20 || c == 0x2029);
    }
    default:
      return false;
  }
}

// Orders by section first and by page within a section, so page 9 of section 1 comes before page 1
// of section 2.
int comparePages(const Edr_Layout_Page *a, const Edr_Layout_Page *b) {
  if (a->section != b->section) return a->section < b->section ? -1 : 1;
  if (a->page != b->page) return a->page < b->page ? -1 : 1;
  return 0;
}

// Height of the root container's box. A null page, a page without a root and an empty or inverted
// box all give kNeighbourShift, so the result is positive for the caller's shift.
int32_t pageHeight(const Edr_Layout_Page *p) {
  const DisplayCont *root = p != nullptr ? p->root : nullptr;
  if (root == nullptr || root->box.y1 <= root->box.y0) return kNeighbourShift;
  return capped(int64_t{root->box.y1} - root->box.y0);
}

// The state of one search. Edr_Layout_hitTestObject fills in the query, walkPage hands the struct
// to objectTest as its user pointer, and objectTest replaces the best hit as it meets better
// objects. The same struct serves the neighbour pages, with only the point moved.
struct Hit {
  Edr *document;
  Wasp_Point point;
  uint32_t flags;
  uint32_t mode;
  const BoundingBox *limit;
  Renderer_Target *target;
  // The transform, target and pixel are needed together by the path test and the selection test;
  // any of them may be null in a plain box search.
  const Wasp_Transform *transform;
  const Wasp_Point *pixel;
  bool geoNav;
  // Stays the same while a neighbour page is walked, so objectTest can tell whether a page lies
  // before or after it.
  Edr_Layout_Page *start;  // the page the search began on
  // The best so far.
  int32_t best;
  Edr_Object *object;  // claimed
  // The document the reference was claimed in. It can be an embedded one, so the release must use
  // it and not the searched document.
  Edr *objectDocument;
  // Borrowed from the page; unlike the model object, no reference is claimed for it.
  Edr_Layout_StaticObject *item;
  uint32_t criteria;
  BoundingBox box;
  // The walk's offset when the hit was taken. It is needed after the walk to turn the point into
  // one relative to the object.
  Wasp_Point walkOffset;
  Edr_Object *group;  // the remembered group of the rows mode
};

// Releases the held reference and clears the hit, but leaves best and group alone. A caller that
// drops a hit without storing another must also set best back to kFar, or the old distance would
// keep shutting out farther objects.
void dropHit(Hit *h) {
  if (h->object != nullptr) Edr_Object_releaseReference(h->objectDocument, h->object);
  h->object = nullptr;
  h->objectDocument = nullptr;
  h->item = nullptr;
  h->criteria = 0;
}

// The criteria of bits 20 to 24 the object meets; false when an error skips it.
bool meetCriteria(Hit *h, Edr *doc, Edr_Layout_StaticObject *o, Edr_Layout_Page *page, uint32_t *met) {
  *met = 0;
  Edr_Object *model = o->object;
  if (h->flags & kFocusable) {
    // State 1 calls for the focusability to be set first. The flags are read again below, so what
    // the call leaves in them decides.
    if (((o->flags & edr_layout_flag::kFocusMask) >> edr_layout_flag::kFocusShift) == 1)
      Layout_Utils_setFocusability(doc, o);
    if ((o->flags & edr_layout_flag::kFocusMask) != 0) *met |= kFocusable;
  }
  if ((h->flags & kLeaf) && !Edr_isParentObject(model)) *met |= kLeaf;
  // A bare caret is no selection, so this criterion can't be met then.
  if ((h->flags & kSelected) && !Edr_Sel_Internal_isCaret(doc)) {
    int32_t inside = 0;
    // Without the drawing data the selection can't be tested, and the object is skipped even if it
    // has met another criterion.
    if (h->target == nullptr || h->transform == nullptr || h->pixel == nullptr) return false;
    if (Edr_Visual_pointIsWithinDecorationLimits(doc, page, 0, h->target, h->transform, *h->pixel, &inside) != 0)
      return false;
    if (inside) *met |= kSelected;
  }
  if (h->flags & kEditable) {
    Edr_Object *top = topOf(model);
    // Editability is asked only for objects in the main tree, in a note or in an annotation.
    // Others just miss this criterion and can still pass by another one.
    if (top == Edr_getRootGroup(doc) || isNoteGroup(top) || inAnnotation(model)) {
      Edr_EditObjData record{};
      if (Edr_EditObjData_initialise(doc, model, &record) != 0) return false;
      uint32_t editable = 0;
      long err = Edr_Document_Edit_isObjEditable(doc, model, &editable, &record);
      // Finalised before the error is looked at, so the record is given back on both paths.
      Edr_EditObjData_finalise(doc, &record);
      if (err != 0) return false;
      if (editable) *met |= kEditable;
    }
  }
  if ((h->flags & kContent) && isContent(model)) *met |= kContent;
  // One met criterion is enough. With kLeaf and kContent asked, a parent object that is content
  // passes with only kContent in the result.
  return *met != 0;
}

// Whether the object is hit exactly at the point: paths and widgets test themselves, others by their box.
bool exactHit(Hit *h, Edr *doc, Edr_Layout_StaticObject *o, const BoundingBox &pageBox, int32_t wx, int32_t wy) {
  LayoutObject_CheckPointFn check = o->kind != nullptr ? o->kind->checkPoint : nullptr;
  const bool path = o->kind == LayoutObject_Path;
  // A path needs target, transform and pixel for its own test and falls back to its box when one
  // is missing. Other kinds with a check function are called even then, with pixel 0, 0.
  if (check != nullptr && (!path || (h->target != nullptr && h->transform != nullptr && h->pixel != nullptr))) {
    int32_t hit = 0;
    const int32_t px = h->pixel != nullptr ? h->pixel->x : 0;
    const int32_t py = h->pixel != nullptr ? h->pixel->y : 0;
    // Takes off both the object's offset and the walk's offset, which leaves the point in the
    // coordinates that o->box uses. The box corner is not subtracted.
    const int32_t ox = capped(int64_t{h->point.x} - o->offsetX - wx);
    const int32_t oy = capped(int64_t{h->point.y} - o->offsetY - wy);
    // A failing check counts as a miss and does not stop the search.
    if (check(Edr_getWenaxContext(doc), o, h->transform, h->target, px, py, ox, oy, &hit) != 0) return false;
    return hit != 0;
  }
  return BoundingBox_isPointInside(&pageBox, h->point) != 0;
}

// The low edges are inclusive and the high edges exclusive: in a limit from 0 to 100, a box from 0
// to 99 is inside and one from 0 to 100 is not.
bool insideLimit(const BoundingBox &b, const BoundingBox &l) {
  return b.x0 >= l.x0 && b.y0 >= l.y0 && b.x1 < l.x1 && b.y1 < l.y1;
}

// The distance of the object by a directional mode, false when it is no candidate.
bool directional(Hit *h, const BoundingBox &b, bool limitApplied, int32_t *distance) {
  static const BoundingBox kAll = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  // The limit's edges are the origin of the distances below, even when kLimitBox is not set.
  // Without a limit the whole integer range stands in.
  const BoundingBox &l = h->limit != nullptr ? *h->limit : kAll;
  const bool wrapOnly = (h->flags & kWrapOnly) != 0;
  const int64_t qx = h->point.x, qy = h->point.y;
  // along is the gap from the limit edge where the move starts. wrapMain is for boxes reaching
  // past that edge, raised by 0x40000000 to rank behind ordinary direct gaps. cross is a sideways
  // penalty, scaled down by 16.
  int64_t along = 0, wrapMain = -1, cross = 0;
  bool wrap = false;
  switch (h->mode) {
    case kModeRight: {
      const int64_t c = (int64_t{b.y0} + b.y1) / 2;
      // The box's centre line must cross the limit and the box must not pass its far edge. This is
      // left out when GeoNav_isSufficientlyInside has already judged the box.
      if (!limitApplied && (c < l.y0 || c > l.y1 || b.x1 > l.x1)) return false;
      if (b.x0 < l.x0 && b.x1 < qx) {
        wrap = true;
        // With the limit starting at x 100 and the point at x 150, a box from 20 to 60 gives 40 +
        // 0x40000000. If its centre is 160 above the point's y, cross adds 10.
        wrapMain = int64_t{l.x0} - b.x1 + 0x40000000;
        cross = (c - qy) / 16;
      }
      along = int64_t{b.x0} - l.x0;
      break;
    }
    case kModeLeft: {
      const int64_t c = (int64_t{b.y0} + b.y1) / 2;
      if (!limitApplied && (c < l.y0 || c > l.y1 || b.x0 < l.x0)) return false;
      // Mirror of the right case: the move starts at the limit's x1 edge, and the box must lie
      // wholly to the right of the point to wrap.
      if (b.x1 > l.x1 && qx < b.x0) {
        wrap = true;
        wrapMain = int64_t{b.x0} - l.x1 + 0x40000000;
        cross = (qy - c) / 16;
      }
      along = int64_t{l.x1} - b.x1;
      break;
    }
    case kModeDown: {
      // y grows upwards here, so a move down starts at the limit's y1 edge and the centre is
      // compared along x.
      const int64_t c = (int64_t{b.x0} + b.x1) / 2;
      if (!limitApplied && (c < l.x0 || c > l.x1 || b.y0 < l.y0)) return false;
      if (b.y1 > l.y1 && qy < b.y0) {
        wrap = true;
        wrapMain = int64_t{b.y0} - l.y1 + 0x40000000;
        cross = (c - qx) / 16;
      }
      along = int64_t{l.y1} - b.y1;
      break;
    }
    default: {  // up
      const int64_t c = (int64_t{b.x0} + b.x1) / 2;
      if (!limitApplied && (c < l.x0 || c > l.x1 || b.y1 > l.y1)) return false;
      if (b.y0 < l.y0 && b.y1 < qy) {
        wrap = true;
        wrapMain = int64_t{l.y0} - b.y1 + 0x40000000;
        cross = (qx - c) / 16;
      }
      along = int64_t{b.y0} - l.y0;
      break;
    }
  }
  if (wrap) {
    // Only a positive cross counts; a box displaced to the other side gets no bonus that could
    // lift it over nearer ones.
    int64_t d = (wrapMain > kFar ? kFar : wrapMain) + (cross > 0 ? cross : 0);
    *distance = capped(d);
    return true;
  }
  // A negative gap means the box reaches past the starting edge without meeting the wrap
  // condition, so it is no candidate.
  if (wrapOnly || along < 0) return false;
  *distance = capped(along);
  return true;
}

// Rows first: the vertical gap in the high bits, the horizontal gap in the low ones.
int32_t rowsDistance(const Hit *h, const BoundingBox &b) {
  const int64_t qx = h->point.x, qy = h->point.y;
  int64_t dy = 0, dx = 0;
  if (qy < b.y0 || qy > b.y1) dy = std::min(std::llabs(qy - b.y0), std::llabs(qy - b.y1));
  if (qx < b.x0 || qx > b.x1) dx = std::min(std::llabs(qx - b.x0), std::llabs(qx - b.x1));
  // Drops the low 8 bits of the gap, so boxes less than 256 units away vertically tie as one row
  // and the horizontal gap decides. For dy 600 and dx 1000 the parts are 0x20000 and 3, together
  // 0x20003.
  const int64_t high = dy > 0x7FFFFF ? 0x7FFF0000 : (dy << 8) & 0x7FFF0000;
  const int64_t low = dx >= 0x1000000 ? 0xFFFF : dx >> 8;
  return capped(high + low);
}

// Called by the traversal for each static object. The cheap rejections come first, then the
// criteria, the page and limit filters, and last the distance by mode. Returning 0 covers both a
// skipped and a recorded object; kOutOfDate and claim errors go back to the traversal.
long objectTest(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *page, DisplayCont *container, int32_t wx,
                int32_t wy, uint32_t *) {
  auto *h = static_cast<Hit *>(user);
  Edr_Object *model = o->object;
  if (model == nullptr) return 0;
  if (o->box.x1 < o->box.x0 || o->box.y1 < o->box.y0) {
    char line[128];
    std::snprintf(line, sizeof line, "***   testInitialSuitability(): invalid bounding box [%d, %d; %d, %d]\n",
                  o->box.x0, o->box.y0, o->box.x1, o->box.y1);
    Pal_Debug_puts(line);
    return 0;
  }
  // An exact hit on stale layout would be misleading, so a change in the model object or in a
  // sibling after it gives up the page; walkPage then discards what was found.
  if (h->mode == kModeExact)
    for (Edr_Object *s = model; s != nullptr; s = s->next)
      if (Edr_isObjectChanged(s)) return kOutOfDate;
  // An object without a parent is skipped, except for a note group, which has none by nature.
  if (model->parent == nullptr && !isNoteGroup(model)) return 0;
  if (o->flags & edr_layout_flag::kNotRepresenting) return 0;
  // A container can show another document. The criteria, the exact test and the claimed reference
  // must all use that one.
  Edr *doc = container != nullptr && container->document != nullptr ? container->document : h->document;
  uint32_t met = 0;
  if ((h->flags & kCriteria) != 0 && !meetCriteria(h, doc, o, page, &met)) return 0;

  BoundingBox b;
  // Brings the box into the coordinates of h->point by adding the object's own offset and the
  // walk's.
  BoundingBox_offset2(&o->box, o->offsetX + wx, o->offsetY + wy, &b);
  // Filters only when exactly one of the two flags is set. On the starting page, next keeps boxes
  // wholly below the point and previous keeps those wholly above it.
  const uint32_t around = h->flags & (kPreviousPage | kNextPage);
  if (around == kNextPage || around == kPreviousPage) {
    const int order = comparePages(page, h->start);
    if (around == kNextPage && (order < 0 || (order == 0 && b.y1 > h->point.y))) return 0;
    if (around == kPreviousPage && (order > 0 || (order == 0 && b.y0 < h->point.y))) return 0;
  }
  const bool limited = (h->flags & kLimitBox) != 0 && h->limit != nullptr;
  // With geometric navigation on, the object must lie far enough inside the limit box to be reached.
  const bool limitApplied = limited && h->geoNav;
  if (limitApplied && !GeoNav_isSufficientlyInside(h->limit, &b)) return 0;

  int32_t distance = 0;
  bool checkLimit = limited && !limitApplied;
  switch (h->mode) {
    case kModeExact:
      if (!exactHit(h, doc, o, b, wx, wy)) return 0;
      break;
    case kModeNearest:
      if (!BoundingBox_isPointInside(&b, h->point)) {
        const int64_t cx = (int64_t{b.x0} + b.x1) / 2, cy = (int64_t{b.y0} + b.y1) / 2;
        // Outside the box, the distance is the sum of the horizontal and vertical gaps to the
        // box's centre, not to its edge.
        distance = capped(std::llabs(h->point.x - cx) + std::llabs(h->point.y - cy));
      }
      break;
    case kModeRows: {
      if (Edr_getObjectType(model) == Edr_ObjectType_Group &&
          Edr_Object_getManagerOfType(model, kDrawingManager) == nullptr) {
        if (BoundingBox_isPointInside(&b, h->point)) {
          // A further group around the point replaces the remembered one, and the hit gathered so
          // far is thrown away so that the search starts afresh for the new group.
          if (h->group != nullptr) {
            dropHit(h);
            h->best = kFar;
          }
          h->group = model;
        }
        // The group itself is only a last resort: at kFar it is kept just while nothing nearer is
        // held.
        distance = kFar;
      } else if (inAnnotation(model) || inNote(model)) {
        // Annotations and note contents must contain the point; being near it does not help them.
        distance = BoundingBox_isPointInside(&b, h->point) ? 0 : kFar;
      } else if (h->group == nullptr || Edr_Object_isAncestor(model, h->group)) {
        distance = rowsDistance(h, b);
      } else {
        distance = kFar;
      }
      break;
    }
    case kModeRight:
    case kModeLeft:
    case kModeDown:
    case kModeUp:
      if (!directional(h, b, limitApplied, &distance)) return 0;
      break;
    default:
      break;
  }
  // A wrapped candidate reaches outside the limit by definition, so it doesn't get through when
  // this check applies.
  if (checkLimit && !insideLimit(b, *h->limit)) return 0;
  // Equal distances pass, so the later object in the walk wins. In the exact mode, where each hit
  // has distance 0, that is the last object hit.
  if (distance > h->best) return 0;
  // Claimed before the old hit is dropped: a failed claim leaves the earlier hit intact, and a
  // second hit on the same object can't lose its reference in between.
  if (long err = Edr_Object_claimReference(doc, model)) return err;
  dropHit(h);
  h->object = model;
  h->objectDocument = doc;
  h->item = o;
  h->criteria = met;
  h->box = b;
  h->best = distance;
  h->walkOffset = {wx, wy};
  return 0;
}

// Walks one page; a page out of date counts nothing of what it held.
void walkPage(Hit *h, Edr_Layout_Page *page) {
  uint32_t flags = 0;
  long err = Edr_Visual_traverseStaticObjsInSinglePage(page, objectTest, h, &flags);
  // Other errors leave the best hit found up to then in place.
  if (err == kOutOfDate) {
    dropHit(h);
    h->best = kFar;
  }
}

// Pages link forwards only, so this walks from the first page up to the given one. The first page
// gives null.
Edr_Layout_Page *previousPage(Edr_Layout_Page *page) {
  Edr_Layout_Page *before = nullptr;
  for (Edr_Layout_Page *p = Edr_Layout_firstPage(page); p != nullptr && p != page; p = p->next) before = p;
  return before;
}

}  // namespace

// Returns 0 for a miss as well as for a hit, so callers must look at *object. On a hit the caller
// owns a reference to it, to be released in *outDocument, and *point has been overwritten with the
// point relative to the object's box. On a miss *point is unchanged.
long Edr_Layout_hitTestObject(Edr *document, Edr_Object **object, Wasp_Point *point, Edr_Layout_StaticObject **item,
                              BoundingBox *box, Edr_Sel_TextPosition *position, uint32_t *criteria,
                              Edr_Layout_Page *page, const BoundingBox *limit, uint32_t flags, Renderer_Target *target,
                              const Wasp_Transform *transform, const Wasp_Point *pixel, Edr **outDocument) {
  // Cleared before the arguments are checked, so callers can test the results even after
  // kBadArgument. The box is written only on a hit.
  if (object != nullptr) *object = nullptr;
  if (item != nullptr) *item = nullptr;
  if (criteria != nullptr) *criteria = 0;
  if (outDocument != nullptr) *outDocument = nullptr;
  if (position != nullptr) *position = {0, 0, 0};
  if (document == nullptr || object == nullptr || point == nullptr || page == nullptr) return kBadArgument;
  Hit h{};
  h.document = document;
  h.point = *point;
  h.flags = flags;
  h.mode = (flags & kModeMask) >> kModeShift;
  h.limit = limit;
  h.target = target;
  h.transform = transform;
  h.pixel = pixel;
  h.geoNav = (Cde_getNavigationMode(Edr_getWenaxContext(document)) & 1) != 0;
  h.start = page;
  h.best = kFar;
  walkPage(&h, page);
  // Neighbours are tried only after a miss on the starting page; with both flags set, the page
  // before goes first.
  if (!(flags & kThisPageOnly) && h.object == nullptr && (flags & (kPreviousPage | kNextPage))) {
    // Both shifts start from the original point, so the shift for the page before must not carry
    // over into the one for the page after.
    const Wasp_Point query = h.point;
    if (flags & kPreviousPage) {
      if (Edr_Layout_Page *before = previousPage(page)) {
        // The point above this page's top lies that far above the bottom of the page before.
        h.point.y = capped(int64_t{query.y} - pageHeight(before));
        walkPage(&h, before);
      }
    }
    if (h.object == nullptr && (flags & kNextPage)) {
      if (Edr_Layout_Page *after = page->next) {
        // The next page begins where this one ends. With a height of 800000, a point at y -900000
        // here is at -100000 there.
        h.point.y = capped(int64_t{query.y} + pageHeight(page));
        walkPage(&h, after);
      }
    }
    if (h.object == nullptr) h.point = query;
  }
  if (h.object == nullptr) return 0;
  Edr_Layout_StaticObject *o = h.item;
  // Uses h.point, which is already shifted if the hit is on a neighbour page, and measures from
  // the box's x0, y0 corner.
  Wasp_Point relative = {capped(int64_t{h.point.x} - o->offsetX - o->box.x0 - h.walkOffset.x),
                         capped(int64_t{h.point.y} - o->offsetY - o->box.y0 - h.walkOffset.y)};
  if (position != nullptr) {
    if (o->kind == LayoutObject_Text) {
      int32_t keep = 0;
      long err = Edr_Visual_getTextOffsetAtObjPoint(h.objectDocument, o, page, relative, position, &keep);
      // When a position is asked for, a text object that gives none is no hit at all: the
      // reference is released and *object stays null.
      if (err != 0 || keep == 0) {
        *position = {0, 0, 0};
        dropHit(&h);
        return 0;
      }
    } else {
      *position = {0, 0, 0};
    }
  }
  *point = relative;
  *object = h.object;
  if (item != nullptr) *item = o;
  if (box != nullptr) *box = h.box;
  if (criteria != nullptr) *criteria = h.criteria;
  if (outDocument != nullptr) *outDocument = h.objectDocument;
  return 0;
}
