// Text ranges marked on laid-out pages: boxes on the static text runs between two positions, outlined and
// added to their pages' decorations in the search colours; the box of a substring of one run; and the
// removal of the selection and search marks.
#include "search/marks.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/traverse.h"
#include "font/font_measure.h"
#include "layout/textattrs.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "renderer/boxlist.h"
#include "search/decorations.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

// Turns a pair of text positions into coloured shapes on the pages. A walk over the static objects
// from the start's page on picks the text runs in the range, measures each segment of a run to a
// box in the run's own space, traces that box to an outline, places it on the page and passes it
// to the decorations. One Select record carries the walk's progress, scratch lists and colours
// from object to object. Removal is separate: it visits a page's display containers and drops the
// marks from those that hold objects.
constexpr long kBadArgument = 16;

bool isText(const Edr_Layout_StaticObject *o) { return o != nullptr && o->kind == LayoutObject_Text; }

bool rightToLeft(const Edr_Layout_StaticObject *o) {
  return o->u.text.attrs != nullptr && (o->u.text.attrs->textFlags & layout_text::kRightToLeft) != 0;
}

// With no font, no text or a count of zero or less, this succeeds with an all-zero box, so callers
// can use the box after checking just the error.
long measure(const Layout_TextAttrs *attrs, const char16_t *text, int32_t count, const Wasp_Transform *transform,
             Font_Box *box) {
  *box = Font_Box{0, 0, 0, 0};
  if (attrs == nullptr || attrs->font == nullptr || text == nullptr || count <= 0) return 0;
  Font_Decoration decoration = {attrs->underlineCount, attrs->underlineThickness, attrs->underlineSpaces};
  return Font_getBoundingBox(attrs->font, attrs->size, attrs->textFlags, &decoration, text, count, attrs->letterSpacing,
                             attrs->wordSpacing, transform, box);
}

// A run's box on the page: through its transform, then moved by its offset; and back.
BoundingBox toPage(const Edr_Layout_StaticObject *o, const BoundingBox &b) {
  BoundingBox out = b;
  if (o->transform != nullptr) BoundingBox_transform(&out, o->transform);
  BoundingBox_offset2(&out, o->offsetX, o->offsetY, &out);
  return out;
}

// Undoes toPage in reverse order. With a scale of 2 and an offset of 10, x = 5 goes to 20 on the
// page; here 20 - 10 = 10, then halved, gives 5 again. Inverting the transform first would give 0.
BoundingBox fromPage(const Edr_Layout_StaticObject *o, const BoundingBox &b) {
  BoundingBox out;
  BoundingBox_offset2(&b, -o->offsetX, -o->offsetY, &out);
  if (o->transform != nullptr) BoundingBox_transformInverse(&out, o->transform);
  return out;
}

// An empty box whose edges meet still counts as valid. Marking uses this to tell a box already set
// from the invalid one that stands for none yet.
bool valid(const BoundingBox &b) { return b.x0 <= b.x1 && b.y0 <= b.y1; }

}  // namespace

// Here first and last are inclusive indexes into the text, and the box comes back in the run's own
// space; the offset is returned apart so that callers can place it. An object that is not text
// returns 0 and leaves the outputs untouched.
long getUntransformedSubstringBox(const Layout_ExtractState *state, int32_t first, int32_t last, BoundingBox *box,
                                  Wasp_Point *offset, int32_t *letterSpacing, int *rightToLeftOut) {
  if (state == nullptr || box == nullptr) return kBadArgument;
  const Edr_Layout_StaticObject *o = state->object;
  if (!isText(o)) return 0;
  const Layout_TextAttrs *attrs = o->u.text.attrs;
  // Extracted text takes precedence over the run's own characters. Text and length must come from
  // the same source, or the indexes below would not fit.
  const char16_t *text = state->buffer.text != nullptr ? state->buffer.text : o->u.text.characters;
  const auto length = static_cast<int32_t>(state->buffer.text != nullptr ? Ustrbuffer_length(&state->buffer)
                                                                          : o->u.text.count);
  const bool rtl = rightToLeft(o);
  // The result must be free of the transform, because toPage applies it later. A transformed run
  // is therefore measured afresh with no transform, while the others start from their stored box.
  if (o->transform != nullptr) {
    Font_Box whole{};
    if (long err = measure(attrs, o->u.text.characters, static_cast<int32_t>(o->u.text.count), nullptr, &whole); err != 0)
      return err;
    *box = {whole.x0, whole.y0, whole.x1, whole.y1};
  } else {
    *box = o->box;
    // A left-to-right run's box is widened by the measured width of its trailing characters. The
    // length test keeps the pointer from going before the start of the text.
    if (state->trailing > 0 && !rtl && text != nullptr && length >= state->trailing) {
      Font_Box spaces{};
      if (long err = measure(attrs, text + (length - state->trailing), state->trailing, nullptr, &spaces); err != 0)
        return err;
      box->x1 += spaces.x1;
    }
  }
  if (offset != nullptr) *offset = {o->offsetX, o->offsetY};
  if (first < 0) first = 0;
  if (last >= length) last = length - 1;
  // After clamping, a range that covers the whole text keeps the whole box, as does an empty one.
  // With 5 characters, 0 to 9 becomes 0 to 4 and nothing more is measured.
  if (text != nullptr && last >= first && (first > 0 || last < length - 1)) {
    Font_Box sub{};
    if (long err = measure(attrs, text + first, last - first + 1, nullptr, &sub); err != 0) return err;
    const int32_t w = sub.x1;
    int32_t r = box->x0 + w;
    // When the range starts later, its right edge comes from measuring the text from the beginning
    // through last. For a left-to-right box starting at 100, a head 50 wide and a substring 30
    // wide give 120 to 150.
    if (first > 0) {
      Font_Box head{};
      if (long err = measure(attrs, text, last + 1, nullptr, &head); err != 0) return err;
      r = box->x0 + head.x1;
    }
    if (rtl) r = w + box->x1 - r;
    box->x0 = r - w;
    box->x1 = r;
  }
  if (letterSpacing != nullptr) *letterSpacing = attrs != nullptr ? attrs->letterSpacing : 0;
  if (rightToLeftOut != nullptr) *rightToLeftOut = rtl ? 1 : 0;
  return 0;
}

// A return of 0 does not prove that the box was set: for an object that is not text it stays as
// the caller passed it.
long Layout_getSubstringBox(const Layout_ExtractState *state, int32_t first, int32_t last, BoundingBox *box) {
  Wasp_Point offset{};
  long err = getUntransformedSubstringBox(state, first, last, box, &offset, nullptr, nullptr);
  if (err != 0 || state == nullptr || !isText(state->object)) return err;
  *box = toPage(state->object, *box);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Marking a range.

namespace {

// Lives for one Layout_selectText call. The positions are borrowed from the caller; the box list
// and the extraction state are made and released by that call.
struct Select {
  WenaxContext *ctx;
  Edr *document;
  const Layout_TextPosition *start;
  const Layout_TextPosition *end;
  Edr_Object *block;  // the start's block, or none
  // Set on reaching the start object; whatever the walk meets before that is ignored.
  bool begun;
  // Ends both the walk within a page and the loop over pages.
  bool stop;
  uint32_t flags;
  BoxList *work;
  // Grows to cover the marked boxes on the first marked line of the start's page.
  BoundingBox *bounds;
  Edr_VisualData_Highlights colours;
  Layout_ExtractState *extract;
  long err;
};

// A failed lookup counts as having no block, so such a run matches a start that has none either.
Edr_Object *blockOf(Edr *document, Edr_Object *object) {
  Edr_Object *block = nullptr;
  if (object != nullptr && Edr_Internal_Obj_findAncestorBlock(document, object, &block) != 0) return nullptr;
  return block;
}

long markRun(Select *s, Edr_Layout_StaticObject *o, DisplayCont *container) {
  const char16_t *full = nullptr;
  int64_t fullLength = 0;
  Layout_extractObjectFullText(o, &full, &fullLength, nullptr);
  if (long err = Layout_extractRestart(s->extract, o); err != 0) return err;
  BoundingBox previous = *BoundingBox_getMinInvalid();
  const int32_t segments = Layout_extractCountSubstrings(o);
  for (int32_t seg = 0; seg < segments; seg++) {
    if (o == s->start->object && seg < s->start->segment) continue;
    if (long err = Layout_extractText(s->extract, full, fullLength); err != 0) return err;
    const auto length = static_cast<int32_t>(Ustrbuffer_length(&s->extract->buffer));
    // Nothing to draw, and going on would make the last index -1.
    if (length == 0) continue;
    const bool atEnd = o == s->end->object && seg == s->end->segment;
    // Offsets apply just in the segment they belong to; elsewhere the segment is taken whole. With
    // lengths 8, 5 and 6, a start at offset 3 of the first and an end at offset 1 of the third
    // mark 3 to 7, 0 to 4 and 0 to 1.
    const int32_t first = o == s->start->object && seg == s->start->segment ? static_cast<int32_t>(s->start->offset) : 0;
    const int32_t last = atEnd ? static_cast<int32_t>(s->end->offset) : length - 1;
    BoundingBox box{};
    Wasp_Point offset{};
    int32_t spacing = 0;
    int rtl = 0;
    if (long err = getUntransformedSubstringBox(s->extract, first, last, &box, &offset, &spacing, &rtl); err != 0)
      return err;
    BoundingBox page = toPage(o, box);
    // Neighbouring segments on one line must not overlap, or the fill would be drawn twice there.
    // After a box from 100 to 150, one from 145 to 190 becomes 150 to 190; right to left, the
    // right edge is cut instead. The comparison is made in page space, then the box goes back to
    // the run's space for the outline.
    if (valid(previous) && previous.y0 == page.y0) {
      if (!rtl && page.x0 <= previous.x1) page.x0 = previous.x1;
      if (rtl && page.x1 >= previous.x0) page.x1 = previous.x0;
      box = fromPage(o, page);
    }
    // Kept before the letter spacing is trimmed, so the next segment is compared with the full
    // edge.
    previous = page;
    // Positive letter spacing is taken off the end of the text, which is the left side when
    // reading right to left.
    if (spacing > 0) {
      if (rtl)
        box.x0 += spacing;
      else
        box.x1 -= spacing;
    }
    if (long err = BoxList_addBoxWithDirection(s->work, o, box.x0, box.y0, box.x1, box.y1, rtl); err != 0) return err;
    // The first box sets the top, and later ones join just when they share it, so a match that
    // wraps reports its first line. Runs in another section, on another page or without a model
    // object are left out.
    if (s->bounds != nullptr && o->object != nullptr && container->section == s->start->container->section &&
        container->page == s->start->container->page && (!valid(*s->bounds) || s->bounds->y0 == page.y0)) {
      BoundingBox_join(s->bounds, &page);
    }
    Wasp_Path *outline = nullptr;
    if (long err = BoxList_findPerimeter(s->work, &outline); err != 0) return err;
    // Emptied for each segment; otherwise the next outline would contain this box again.
    BoxList_emptyList(s->work);
    if (outline != nullptr) {
      // Works on a copy, so the run's own transform stays unchanged, and adds the offset after it
      // as toPage does.
      Wasp_Transform t = o->transform != nullptr ? *o->transform : *Wasp_Transform_getId();
      Wasp_Transform_translate(&t, o->offsetX, o->offsetY);
      Wasp_Path *placed = nullptr;
      long err = Wasp_Path_create(&placed, 0x10000);
      if (err == 0) err = Wasp_Path_transform(placed, outline, &t);
      // The untransformed outline is finished with on success and on failure alike. The placed
      // path is destroyed here just on failure; otherwise it goes to the decorations.
      Wasp_Path_destroy(outline);
      if (err != 0) {
        Wasp_Path_destroy(placed);
        return err;
      }
      // Bit 2 selects the list colours, and bit 4 becomes the value 2 in the last argument below.
      // So 1 and 2 pass 0 with search and list colours, while 5 and 6 pass 2 with the same two
      // sets.
      const bool list = (s->flags & 2) != 0;
      const Edr_VisualData_Highlights &h = s->colours;
      Edr_Display_Update target{container->document, container->section, container->page, {}};
      err = Layout_updateDecorations(s->ctx, &target, container, Wasp_Point{0, 0}, placed, nullptr,
                                     list ? h.searchListBorderWidth : h.searchBorderWidth,
                                     list ? h.searchListBorder : h.searchBorder, 1,
                                     list ? h.searchListFill : h.searchFill, (s->flags >> 1) & 2);
      if (err != 0) return err;
    }
    if (atEnd) {
      s->stop = true;
      break;
    }
  }
  return 0;
}

// The start object is marked without the block test. Later runs must have full text and lie in the
// start's block; others are passed over without ending the walk.
long selectCallback(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *container, int32_t,
                    int32_t, uint32_t *flags) {
  auto *s = static_cast<Select *>(user);
  if (!s->begun) {
    if (o != s->start->object) return 0;
    s->begun = true;
  }
  if (!isText(o)) return 0;
  if (o != s->start->object) {
    const char16_t *full = nullptr;
    int64_t length = 0;
    if (Layout_extractObjectFullText(o, &full, &length, nullptr) != 1 || full == nullptr) return 0;
    if (blockOf(s->document, o->object) != s->block) return 0;
  }
  long err = markRun(s, o, container);
  if (err != 0 || s->stop || o == s->end->object) {
    s->stop = true;
    *flags |= edr_walk::kStop;
  }
  return err;
}

}  // namespace

// Flags choose the colours as described in markRun. Once the walk has been set up, bounds is
// written even on failure, and is the invalid box when nothing was marked; the earlier returns
// leave it alone.
long Layout_selectText(Edr *document, const Layout_TextPosition *start, const Layout_TextPosition *end,
                       BoundingBox *bounds, uint32_t flags) {
  if (document == nullptr || start == nullptr || end == nullptr || start->object == nullptr ||
      end->object == nullptr || start->page == nullptr)
    return kBadArgument;
  BoundingBox own = *BoundingBox_getMinInvalid();
  Edr_VisualData *v = nullptr;
  // The return value is not needed: v stays null on failure and is tested next.
  Edr_getVisualData(document, &v);
  if (v == nullptr) return kBadArgument;
  Select s{};
  s.ctx = Edr_getWenaxContext(document);
  s.document = document;
  s.start = start;
  s.end = end;
  s.flags = flags;
  s.bounds = &own;
  // Copied under the mutex so that the whole range is drawn in one consistent set of colours,
  // without holding the mutex during the walk.
  Pal_Thread_doMutexLock(&v->focusMutex);
  s.colours = v->highlights;
  Pal_Thread_doMutexUnlock(&v->focusMutex);
  if (start->object->object != nullptr) {
    Edr_Object *block = nullptr;
    if (long err = Edr_Internal_Obj_findAncestorBlock(document, start->object->object, &block); err != 0) return err;
    s.block = block;
  }
  long err = BoxList_createList(&s.work);
  if (err == 0) err = Layout_extractStart(&s.extract, start->object);
  for (Edr_Layout_Page *p = start->page; err == 0 && p != nullptr && !s.stop; p = p->next) {
    uint32_t walkFlags = 0;
    err = Edr_Visual_traverseStaticObjsInSinglePage(p, selectCallback, &s, &walkFlags);
    // Compared after the page has been walked, so the end's page is included.
    if (p == end->page) break;
  }
  // Reached after errors too, so both lists are released however the walk ended.
  Layout_extractFinish(s.extract);
  BoxList_destroyList(&s.work);
  if (bounds != nullptr) *bounds = own;
  return err;
}

// Groups are opened by appending their children to the list being read, which avoids recursion.
// The loop goes by index because appending can move the vector's storage and would invalidate
// iterators.
void Layout_deselectPage(Edr_Layout_Page *page) {
  if (page == nullptr) return;
  std::vector<DisplayCont *> pending;
  for (DisplayCont *c = page->root; c != nullptr; c = c->next) pending.push_back(c);
  for (size_t i = 0; i < pending.size(); i++) {
    DisplayCont *c = pending[i];
    if (c->kind == display_cont::kGroup) {
      for (DisplayCont *k = c->first.children; k != nullptr; k = k->next) pending.push_back(k);
    } else if (c->kind == display_cont::kObjects) {
      Layout_removeFocus(c, 0);
    }
  }
}

void Layout_deselectAll(Edr *document) {
  Edr_VisualData *v = nullptr;
  if (document == nullptr || Edr_getVisualData(document, &v) != 0 || v == nullptr) return;
  for (Edr_Layout_Page *p = v->pages; p != nullptr; p = p->next) Layout_deselectPage(p);
}
