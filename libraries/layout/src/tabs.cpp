// The tab stops of a line and the move to the next of them.
#include <climits>
#include <new>

#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/hooks.h"
#include "layout/labels.h"
#include "layout/linespace.h"
#include "pal/saturate.h"
#include "tabhooks.h"

namespace {

using V = Edr_Style_PropertyValue;

// Writes the length only when the style holds the property as a length. Otherwise the caller's
// preset value stays as it was, so a caller must test the result or rely on that preset.
bool lengthOf(const Edr_Style_Context *style, int32_t property, int32_t *length) {
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  if (style == nullptr ||
      Edr_Style_getProperty(style, property, nullptr, p.data.bytes) != V::Edr_Style_PropertyValue_Kind_Length)
    return false;
  *length = p.data.number;
  return true;
}

int32_t stopCount(const Layout_TabList *t) { return t->stops != nullptr && t->stops->count > 0 ? t->stops->count : 0; }

// The stop's position from the origin: its own, or its share of the line when the stops are spread.
int32_t stopPosition(const Layout_TabList *t, int32_t i) {
  // The width is divided before it is multiplied, so the remainder is lost: a width of 1000 with
  // three stops gives 333, 666 and 999. A valid index implies a count above zero, which keeps the
  // division defined.
  if (t->spread) return pal::saturate32(int64_t{t->lineWidth / stopCount(t)} * (int64_t{i} + 1));
  return Edr_Style_Tabstops_stops(t->stops)[i].position;
}
uint32_t stopKind(const Layout_TabList *t, int32_t i) { return Edr_Style_Tabstops_stops(t->stops)[i].flags; }

bool between(int64_t x, int64_t from, int64_t to) { return from < x && x < to; }

}  // namespace

namespace {

// Fills the whole record anew. The stops and the style are kept as pointers, not copied, so both
// must outlive the use of the record.
Layout_TabList *applyTabbingWidth(Edr_Style_Context *style, Layout_TabList *tabs, int32_t lineWidth, int nonPaged,
                                  int32_t origin, int32_t width) {
  *tabs = {};
  int32_t offset = 0;
  tabs->origin = !nonPaged && lengthOf(style, Edr_Style_PropertyType_WenaxTabstopOffset, &offset) ? offset : origin;
  // On a non-paged line the default stops are at most a quarter of the line apart: a width of 200
  // on a line of 400 becomes 100.
  tabs->defaultWidth = nonPaged && lineWidth / 4 < width ? lineWidth / 4 : width;
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  if (Edr_Style_getProperty(style, Edr_Style_PropertyType_WenaxTabstopArray, nullptr, p.data.bytes) ==
      V::Edr_Style_PropertyValue_Kind_Tabstops)
    tabs->stops = static_cast<const Edr_Style_Tabstops *>(p.data.pointer);
  tabs->lineWidth = lineWidth;
  const int32_t n = stopCount(tabs);
  // Just the last stop is compared with the line width. When it lies beyond, stopPosition spreads
  // the stops evenly and ignores their stored positions.
  if (nonPaged && n > 0 && Edr_Style_Tabstops_stops(tabs->stops)[n - 1].position > lineWidth) tabs->spread = 1;
  tabs->direction = Edr_Style_getProperty(style, Edr_Style_PropertyType_Direction, nullptr, nullptr);
  tabs->currentTab = -1;
  tabs->pending = 0;
  tabs->leaderStyle = style;
  return tabs;
}

}  // namespace

Layout_TabList *Layout_applyTabbing(Edr_Style_Context *style, Layout_TabList *tabs, int32_t lineWidth, int nonPaged,
                                    int32_t origin) {
  int32_t width = 0;
  if (tabs == nullptr || !lengthOf(style, Edr_Style_PropertyType_WenaxTabstopWidth, &width)) return nullptr;
  return applyTabbingWidth(style, tabs, lineWidth, nonPaged, origin, width);
}

// Returns the distance from position to the next stop. Zero means no move, or an aligned stop that
// was left pending in the record; kLayout_TabStopsEnd is returned for some alignments of the last
// stop.
int32_t Layout_getMoveToNextTabstop(Layout_TabList *tabs, int32_t *leader, int32_t position, int32_t lineEnd,
                                    int automaticTab, int32_t lineWidth, int ignoreLineEnd) {
  if (leader != nullptr) *leader = 0;
  if (tabs == nullptr) return 0;
  const bool rtl = tabs->direction == V::Edr_Style_PropertyValue_Rtl;
  int64_t p = position, end = lineEnd;
  if (rtl) {
    // Right-to-left lines count from their right end: the position and the line end swap sides.
    const int64_t span = int64_t{lineWidth} + tabs->leftLimit + tabs->rightLimit;
    // With a line width of 1000, no limits, a position of 200 and a line end of 900, the mirrored
    // position is 100 and the mirrored end 800, so the search below can run forwards as for
    // left-to-right lines.
    p = span - lineEnd;
    end = span - position;
  }
  const int64_t limit = rtl ? tabs->rightLimit : tabs->leftLimit;
  const int32_t n = stopCount(tabs);
  for (int32_t i = 0; i < n; i++) {
    const uint32_t kind = stopKind(tabs, i);
    const uint32_t align = kind & layout_tab::kAlignMask;
    const int64_t x = int64_t{tabs->origin} + stopPosition(tabs, i);
    // A position exactly on a stop counts as past it, so a second tab goes on to the following
    // stop.
    if (x <= p) continue;
    if (align == layout_tab::kSkipped) continue;
    if (i == n - 1 && (align == 4 || align == 6 || align == 7)) return kLayout_TabStopsEnd;
    if (between(limit, p, x)) return pal::saturate32(limit - p > 1 ? limit - p : 1);
    if (!ignoreLineEnd && between(end, p, x)) return pal::saturate32(end - p > 1 ? end - p : 1);
    if (leader != nullptr) *leader = static_cast<int32_t>((kind & layout_tab::kLeaderMask) >> layout_tab::kLeaderShift);
    if (align == layout_tab::kCentre || align == layout_tab::kRight || align == layout_tab::kDecimal) {
      // The move to such a stop depends on the width of the text after the tab, which is not known
      // yet, so only the stop's index is recorded here.
      tabs->currentTab = i;
      tabs->pending = 1;
      return 0;
    }
    return pal::saturate32(x - p > 1 ? x - p : 1);
  }
  int64_t target = limit;
  if (p >= target) {
    if (!automaticTab || tabs->defaultWidth <= 0) return 0;
    const int64_t base = int64_t{tabs->origin} - tabs->defaultWidth;
    // Default stops lie at whole multiples of the width from the origin. With origin 0, width 720
    // and position 1000 the base is -720, the steps are 1720 / 720 + 1 = 3 and the target is 1440,
    // a move of 440.
    const int64_t steps = p >= base ? (p - base) / tabs->defaultWidth + 1 : 0;
    target = base + steps * tabs->defaultWidth;
  }
  return pal::saturate32(target - p > 1 ? target - p : 1);
}

Layout_TabList *Layout_LineTabs_list(Layout_LineTabs *tabs) {
  return tabs != nullptr ? static_cast<Layout_TabList *>(tabs->stops) : nullptr;
}

int32_t Layout_LineTabs_moveToNextTabstop(Layout_LineTabs *tabs, int32_t *leader, int32_t position, int32_t lineEnd,
                                          int automaticTab, int32_t lineWidth, int ignoreLineEnd) {
  if (leader != nullptr) *leader = 0;
  Layout_TabList *list = Layout_LineTabs_list(tabs);
  if (list == nullptr) return 0;
  list->leftLimit = tabs->leftLimit;
  list->rightLimit = tabs->rightLimit;
  list->lineEnd = tabs->lineEnd;
  list->direction = tabs->direction;
  int32_t kind = 0;
  // The flag is cleared for the call so that finding it set afterwards means this call set it; if
  // it did not, the earlier value is put back.
  const int wasPending = list->pending;
  list->pending = 0;
  int32_t move = Layout_getMoveToNextTabstop(list, &kind, position, lineEnd, automaticTab, lineWidth, ignoreLineEnd);
  if (leader != nullptr) *leader = kind;
  if (list->pending) {
    // The line's alignment places the text after the tab against the stop.
    const int32_t i = list->currentTab;
    Layout_PendingTab &t = tabs->tab;
    t.pending = 1;
    t.kind = static_cast<int32_t>(stopKind(list, i) & layout_tab::kAlignMask);
    t.position = stopPosition(list, i);
    t.origin = list->origin;
    t.leader = kind;
    // INT32_MIN marks that no stop follows this one.
    t.nextPosition = i + 1 < stopCount(list) ? stopPosition(list, i + 1) : INT32_MIN;
    t.style = list->leaderStyle;
  } else {
    list->pending = wasPending;
  }
  return move;
}

long applyTabbingHook(Layout_State *, Edr_Style_Context *style, int32_t contentWidth, int nonPaged, int32_t origin,
                      Layout_LineTabs *tabs) {
  if (tabs == nullptr) return 0;
  static_assert(sizeof(Layout_TabList) <= sizeof(tabs->stopsRoom) && alignof(Layout_TabList) <= alignof(void *),
                "the line's tabs hold their stops");
  // The record is built inside the line's own room, not on the heap, which is why releasing the
  // tabs only clears the pointer.
  auto *list = new (tabs->stopsRoom) Layout_TabList;
  // A paragraph whose style gives no tab width still has default stops: its tabs must not vanish.
  if (Layout_applyTabbing(style, list, contentWidth, nonPaged, origin) == nullptr)
    applyTabbingWidth(style, list, contentWidth, nonPaged, origin, kLayout_DefaultTabWidth);
  tabs->stops = list;
  return 0;
}

void releaseTabbingHook(Layout_LineTabs *tabs) {
  if (tabs == nullptr) return;
  tabs->stops = nullptr;
}

int32_t moveToNextTabstopHook(Layout_State *, Layout_LineTabs *tabs, int32_t x, int automaticTab, int ignoreLineEnd) {
  Layout_TabList *list = Layout_LineTabs_list(tabs);
  if (list == nullptr) return 0;
  return Layout_LineTabs_moveToNextTabstop(tabs, nullptr, x, tabs->lineEnd, automaticTab, list->lineWidth,
                                           ignoreLineEnd);
}

void Layout_installTabs(Layout_Hooks *hooks) {
  hooks->applyTabbing = applyTabbingHook;
  hooks->releaseTabbing = releaseTabbingHook;
  hooks->moveToNextTabstop = moveToNextTabstopHook;
}
