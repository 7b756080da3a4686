// The hit tester: arrow steps, clicks mapped through nested views onto the test pixel, activation keys and
// the events sent on to the focused control.
#include "search/hittester.h"

#include <climits>

#include "display/displaycont.h"
#include "display/render_types.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/traverse.h"
#include "layoutstore/pagestore.h"
#include "pal/mem.h"
#include "pal/uievent.h"
#include "search/focus.h"
#include "search/hittest.h"
#include "wasp/bbox.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

namespace {

using namespace edr_uievent;

// A 10 by 10 screen is enough, since a click is tested at a single pixel. kTestPixel must stay
// below this side.
constexpr int32_t kScreenSide = 10;
constexpr int32_t kTestPixel = 5;
constexpr int32_t kScreenFormat = 6;
constexpr int32_t kInputClass = 2;
constexpr int32_t kOnKeyDown = 12, kOnKeyPress = 13, kOnKeyUp = 14, kOnMouseDown = 15, kOnMouseUp = 18;

// Relies on the four arrow codes being contiguous, with up the lowest and right the highest.
bool isArrow(int32_t key) { return key >= kKeyArrowUp && key <= kKeyArrowRight; }
bool isActivation(int32_t key) { return key == kKeyActivate1 || key == kKeyActivate2 || key == kKeyActivate3; }
bool isIgnored(int32_t key) { return key == kKeyIgnored1 || key == kKeyIgnored2; }

// Builds one event for the focused control. Key events carry the translated key code; pointer
// events carry the position and the button, which comes from ev.key and is cut to 8 bits.
long sendDom(Edr *doc, int32_t type, const Edr_Hittest_UIEvent &ev, bool key) {
  Edr_DomEvent e{};
  e.eventClass = kInputClass;
  e.type = type;
  if (key) {
    e.data.key.key.code = static_cast<uint64_t>(UIEventWenax_keyTranslateToWenax(ev.key));
  } else {
    e.data.input.x = ev.x;
    e.data.input.y = ev.y;
    e.data.input.detail = static_cast<uint8_t>(ev.key);
  }
  return Edr_Focus_sendEvent(doc, &e);
}

// Key down goes as "onkeydown" then "onkeypress", key up as "onkeyup", the pointer as "onmousedown" and
// "onmouseup". A failed send still counts as consumed.
void sendToFocusedControl(Edr_Hittest *t, const Edr_Hittest_UIEvent &ev) {
  switch (ev.type) {
    case kKeyDown:
      // The key press follows only when the key down was sent without an error.
      if (sendDom(t->document, kOnKeyDown, ev, true) == 0) sendDom(t->document, kOnKeyPress, ev, true);
      break;
    case kKeyUp:
      sendDom(t->document, kOnKeyUp, ev, true);
      break;
    case kPointerDown:
      sendDom(t->document, kOnMouseDown, ev, false);
      break;
    case kPointerUp:
      sendDom(t->document, kOnMouseUp, ev, false);
      break;
    default:
      break;
  }
}

// Check callback for Edr_Focus_stepWithCheck that ignores its arguments and returns 0 for each
// candidate.
long acceptEvery(Edr *, Edr *, Edr_Object *, const BoundingBox *, uint32_t, void *) { return 0; }

// The claimed focus group of a hit, or the hit itself.
Edr_Object *focusGroupOf(Edr *doc, Edr_Object *hit) {
  Edr_Object *group = nullptr;
  // A failed lookup and a missing group both end as null. A group that is returned carries a
  // reference the caller must release.
  if (Edr_Obj_findFocusableGroup(doc, hit, &group) != 0) return nullptr;
  return group;
}

// Returns 1 when the focus moved or was set, otherwise 0. With an active focus the step is left to
// the focus code; without one, a directional hit test picks the first object.
int stepFocus(Edr_Hittest *t, int32_t position, int32_t key, const BoundingBox *limit) {
  uint32_t direction = 0x1101;
  uint32_t mode = edr_hit::kModeDown;
  switch (key) {
    case kKeyArrowUp:
      direction = 0x1401, mode = edr_hit::kModeUp;
      break;
    case kKeyArrowDown:
      direction = 0x1101, mode = edr_hit::kModeDown;
      break;
    case kKeyArrowLeft:
      direction = 0x1801, mode = edr_hit::kModeLeft;
      break;
    case kKeyArrowRight:
      direction = 0x1201, mode = edr_hit::kModeRight;
      break;
    default:
      break;
  }
  if (Edr_Focus_anyActive(t->document)) {
    // Starts at -1, so a call that succeeds without writing a result is not taken for a move; only
    // 0 is.
    int32_t result = -1;
    long err = Edr_Focus_stepWithCheck(t->document, direction, limit, acceptEvery, nullptr, &result);
    // A failed step clears the focus, so the next arrow key starts again with the search below.
    if (err != 0) {
      Edr_Focus_remove(t->document);
      return 0;
    }
    return result == 0 ? 1 : 0;
  }
  // Nothing focused: the nearest focusable object in the key's direction inside the limit box.
  Edr_Layout_Page *page = nullptr;
  if (Edr_Layout_getPageContainer(&page, t->document, position, Edr_Layout_Access_Read) != 0) return 0;
  Edr_Object *hit = nullptr;
  Edr *owner = nullptr;
  Edr_Layout_StaticObject *item = nullptr;
  // The origin serves as the point. The directional modes measure from the edges of the limit box
  // and use the point only to judge wrapped candidates.
  Wasp_Point at = {0, 0};
  const uint32_t flags = edr_hit::kFocusable | edr_hit::kLimitBox | edr_hit::mode(mode);
  Edr_Layout_hitTestObject(t->document, &hit, &at, &item, nullptr, nullptr, nullptr, page, limit, flags, nullptr,
                           nullptr, nullptr, &owner);
  // The page can be released before the hit is used, because the hit holds its own reference.
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  if (hit == nullptr) return 0;
  Edr_Object *group = focusGroupOf(owner, hit);
  // The focusable group around the hit is preferred to the hit itself. Both references are
  // released afterwards, in the document that owns the hit.
  Edr_Focus_set(owner, group != nullptr ? group : hit, nullptr, 0);
  if (group != nullptr) Edr_Object_releaseReference(owner, group);
  Edr_Object_releaseReference(owner, hit);
  return 1;
}

// The first view container of the chain (depth first through groups) whose extent holds the point.
DisplayCont *viewAt(DisplayCont *chain, Wasp_Point p) {
  for (DisplayCont *c = chain; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kView) {
      BoundingBox extent = Edr_Layout_docExtent(c);
      // Container order decides between overlapping views: the first one that holds the point
      // wins. A container without a view object is passed over.
      if (c->first.view != nullptr && BoundingBox_isPointInside(&extent, p)) return c;
    } else if (c->kind == display_cont::kGroup) {
      if (DisplayCont *inner = viewAt(c->first.children, p)) return inner;
    }
  }
  return nullptr;
}

// Clicks: the point is followed into the documents views show, tested at the test pixel, and the focus
// group hit gets the focus.
void pointerDown(Edr_Hittest *t, int32_t position, const Edr_Hittest_UIEvent &ev) {
  Edr_Layout_Page *page = nullptr;
  if (Edr_Layout_getPageContainer(&page, t->document, position, Edr_Layout_Access_Read) != 0) return;
  Edr *doc = t->document;
  Wasp_Point p = {ev.x, ev.y};
  bool lost = false;
  // Each round goes one view deeper. Exactly one page is held at a time: the inner page is opened
  // before the outer one is released, so the release after the loop fits every way out.
  while (DisplayCont *view = viewAt(page->root, p)) {
    Edr_ViewData *v = Edr_getViewData(view->first.view);
    Edr_Layout_Page *inner = nullptr;
    if (v == nullptr || v->document == nullptr ||
        Edr_Layout_getPage(&inner, v->document, v->section, v->page, Edr_Layout_Access_Read) != 0) {
      // A view without a document, or one whose page can't be opened, makes the click a miss; what
      // lies under the view is not tested instead.
      lost = true;
      break;
    }
    // Moves the origin to the view's top left corner, x0 and y1, as y grows upwards. The
    // container's transform is undone next and the view's own last.
    p.x -= view->box.x0;
    p.y -= view->box.y1;
    if (view->transform != nullptr) Wasp_Transform_transformPointInverse(&p, view->transform);
    const Wasp_Transform vt = {v->transform[0], v->transform[1], v->transform[2],
                               v->transform[3], v->transform[4], v->transform[5]};
    // With all four of these terms zero the matrix has no inverse, so the point is left as it is.
    if (vt.a != 0 || vt.b != 0 || vt.c != 0 || vt.d != 0) Wasp_Transform_transformPointInverse(&p, &vt);
    Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
    page = inner;
    doc = v->document;
  }
  Edr_Object *hit = nullptr;
  Edr *owner = nullptr;
  if (!lost) {
    // Under the tester's scale the point lands on the test pixel of its screen.
    Wasp_Transform transform;
    Wasp_Transform_setId(&transform);
    Wasp_Transform_scale(&transform, t->scale);
    Wasp_Point mapped = p;
    Wasp_Transform_transformPoint(&mapped, &transform);
    // Moves the scaled point to 0, 0, so that the target's offset of kTestPixel puts it on pixel
    // 5, 5, the one handed to the hit test.
    Wasp_Transform_translate(&transform, -mapped.x, -mapped.y);
    Renderer_Target target = {t->screen, nullptr, kTestPixel, kTestPixel};
    const Wasp_Point pixel = {kTestPixel, kTestPixel};
    Wasp_Point at = p;
    Edr_Layout_hitTestObject(doc, &hit, &at, nullptr, nullptr, nullptr, nullptr, page, nullptr,
                             edr_hit::mode(edr_hit::kModeExact), &target, &transform, &pixel, &owner);
  }
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  // owner is the document of the hit, which can be an embedded one, so the focus below is read and
  // set there.
  Edr_Object *group = hit != nullptr ? focusGroupOf(owner, hit) : nullptr;
  if (group != nullptr) {
    Edr_Object *focused = nullptr;
    int32_t strength = 0;
    Edr_Focus_get(owner, &focused, nullptr, &strength);
    const bool already = focused == group;
    if (focused != nullptr) Edr_Object_releaseReference(owner, focused);
    // The first click on a group sets strength 0; a click on the group that already has the focus
    // gives 2, and at 2 it stays. At strength 2 the control receives keys and pointer releases.
    Edr_Focus_set(owner, group, nullptr, already && strength != 2 ? 2 : already ? strength : 0);
    Edr_Object_releaseReference(owner, group);
  } else {
    // A click that finds no focus group, for whatever reason, takes the focus away.
    Edr_Focus_remove(t->document);
  }
  if (hit != nullptr) Edr_Object_releaseReference(owner, hit);
}

}  // namespace

// On failure *out is null and the memory taken so far is freed; the result is 1 when memory runs
// out, or else the screen's error. The document pointer is stored without claiming a reference.
long Edr_Hittest_create(WenaxContext *ctx, Edr *document, int32_t resolution, Edr_Hittest **out) {
  if (out == nullptr) return edr_hit::kBadArgument;
  *out = nullptr;
  auto *t = static_cast<Edr_Hittest *>(Pal_Mem_calloc(1, sizeof(Edr_Hittest)));
  if (t == nullptr) return 1;
  // The pixel buffer belongs to the tester and must outlive the screen, which is created on top of
  // it.
  t->pixels = Pal_Mem_calloc(kScreenSide * kScreenSide, sizeof(uint16_t));
  if (t->pixels == nullptr) {
    Pal_Mem_free(t);
    return 1;
  }
  if (long err = Wasp_Screen_create(ctx, &t->screen, kScreenSide, kScreenSide, kScreenFormat, resolution, t->pixels)) {
    Wasp_Screen_destroy(t->screen);
    Pal_Mem_free(t->pixels);
    Pal_Mem_free(t);
    return err;
  }
  t->ctx = ctx;
  t->document = document;
  t->resolution = resolution;
  t->scale = 0x10000;
  // Means that no key is down: the first key down raises it to 0, which marks a fresh press.
  t->repeat = -1;
  *out = t;
  return 0;
}

// Destroys the screen before the pixels it was created on. The document is left alone; null is
// accepted.
void Edr_Hittest_destroy(Edr_Hittest *tester) {
  if (tester == nullptr) return;
  Wasp_Screen_destroy(tester->screen);
  Pal_Mem_free(tester->pixels);
  Pal_Mem_free(tester);
}

// Takes effect at the next pointer down, which builds its transform from this value.
void Edr_Hittest_setScale(Edr_Hittest *tester, int32_t scale) {
  if (tester != nullptr) tester->scale = scale;
}

// Swaps only the pointer, so the key repeat count carries over. With a null document, events are
// turned away unhandled.
void Edr_Hittest_changeDoc(Edr_Hittest *tester, Edr *document) {
  if (tester != nullptr) tester->document = document;
}

// Returns 1 when the event is consumed and 0 when the caller may use it. Focus strength 2 is the
// state in which keys go to the focused control; below it, the keys serve to move the focus or to
// activate it.
int Edr_Hittest_handleUIEvent(Edr_Hittest *t, int32_t page, const Edr_Hittest_UIEvent *event,
                              const BoundingBox *limit) {
  if (t == nullptr || event == nullptr || t->document == nullptr) return 0;
  const Edr_Hittest_UIEvent &ev = *event;
  switch (ev.type) {
    case kKeyDown: {
      // One count serves all keys, so a second key pressed while another is held also counts as a
      // repeat.
      t->repeat++;
      // Only the first key down steps; the repeats of a held arrow are left to the key up.
      if (isArrow(ev.key)) return t->repeat == 0 ? stepFocus(t, page, ev.key, limit) : 0;
      if (isIgnored(ev.key)) return 0;
      const bool strong = Edr_Focus_getStrength(t->document) == 2;
      if (isActivation(ev.key)) {
        if (strong) {
          sendToFocusedControl(t, ev);
          // A control that has the keys also gets a simulated click with button 1 at 0, 0 after
          // the key itself.
          sendToFocusedControl(t, {kPointerDown, 1, 0, 0});
          sendToFocusedControl(t, {kPointerUp, 1, 0, 0});
        } else {
          Edr_Object *focused = nullptr;
          Edr_Layout_StaticObject *area = nullptr;
          Edr_Focus_get(t->document, &focused, &area, nullptr);
          if (focused != nullptr) {
            // The first activation only raises the existing focus to strength 2, keeping its area;
            // the next one reaches the control. The key is consumed even when nothing has the
            // focus.
            Edr_Focus_set(t->document, focused, area, 2);
            Edr_Object_releaseReference(t->document, focused);
          }
        }
        return 1;
      }
      if (!strong) return 0;
      sendToFocusedControl(t, ev);
      return 1;
    }
    case kKeyUp: {
      // True after a held key, and also for a key up without a key down, when the count is still
      // -1. It must be read before the reset.
      const bool repeated = t->repeat != 0;
      t->repeat = -1;
      if (isArrow(ev.key)) {
        // A held arrow steps once more on release: down, down, down, up makes two steps in all.
        // The event is reported as not consumed either way.
        if (repeated) stepFocus(t, page, ev.key, limit);
        return 0;
      }
      if (isIgnored(ev.key)) return 0;
      sendToFocusedControl(t, ev);
      return 1;
    }
    case kPointerDown:
      // Only button 1 is handled; others are left to the caller.
      if (ev.key != 1) return 0;
      // The focus is settled first, so that the mouse down goes to the control just clicked.
      pointerDown(t, page, ev);
      sendToFocusedControl(t, ev);
      return 1;
    case kPointerUp:
      // Sent on only at strength 2, but consumed in any case.
      if (Edr_Focus_getStrength(t->document) == 2) sendToFocusedControl(t, ev);
      return 1;
    default:
      return 0;
  }
}
