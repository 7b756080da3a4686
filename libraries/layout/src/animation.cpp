// The marquee and blink timer: start and stop, the 42-ms tick, marquee set-up, steps and carrying over, and
// the blinking of text.
#include "layout/animation.h"

#include <atomic>
#include <cstdlib>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/docmanager.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "layout/hooks.h"
#include "layoutstore/displaycallbacks.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/visualdata.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "renderer/boxlist.h"
#include "wasp/bbox.h"

namespace {

// Runs a document's moving and blinking content from a chain of one-shot timers. Starting clears
// the tick count and registers the first timer, and each tick registers the next one as long as
// its own id is still the stored one. A tick advances the marquees and toggles the blinking
// objects of the first page under the document and visual data locks, gathers the changed boxes in
// a list, and sends them to the display once the locks are released. Marquee state lives in the
// display container's buffer: it is created, then initialised with the content's size, then
// stepped, and after a new layout it can be carried over from the old containers.
constexpr long kNoMemory = 1;

// Borrowed, not copied: the installed table must outlive its use here. The release store and
// acquire loads make its members visible to the thread running the tick. Null means no focus
// handling.
std::atomic<const Layout_AnimationFocus *> gFocus{nullptr};

// The buffer carries no type tag, so whatever a container in the walked lists keeps there is read
// as a marquee; null means the container has none.
Layout_Marquee *marqueeOf(DisplayCont *c) { return c != nullptr ? static_cast<Layout_Marquee *>(c->buffer) : nullptr; }

bool horizontal(const Layout_Marquee &m) { return m.direction == 0 || m.direction == 1; }

// Moves the objects themselves, not the container, whose box stays the fixed window that is
// reported for redrawing.
void moveContent(DisplayCont *c, int32_t dx, int32_t dy) {
  if (c->kind != display_cont::kObjects || (dx == 0 && dy == 0)) return;
  for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next)
    Edr_Layout_StaticObject_moveByOffset(o, dx, dy);
}

long addBox(BoxList *list, const BoundingBox &b) {
  return BoxList_addBoxWithDirection(list, nullptr, b.x0, b.y0, b.x1, b.y1, 0);
}

DisplayCont *firstRoot(Edr_VisualData *v) { return v != nullptr && v->pages != nullptr ? v->pages->root : nullptr; }

struct StartData {
  int32_t oldId;
  int registerNow;
};

// Clearing the id here makes a tick that is still running fail the id test in registerLocked, so
// the old chain ends. The old id is handed out so that the caller can deregister it after this
// callback. The count restarts only when there is animated content.
void takeTimer(void *data, Edr_DocManager_AnimationTimer *t) {
  auto *d = static_cast<StartData *>(data);
  d->oldId = t->timerId;
  t->timerId = 0;
  d->registerNow = 0;
  if (t->animatedContent == 0) return;
  t->tickCount = 0;
  d->registerNow = t->suspended ? 0 : 1;
}

struct RegisterData {
  Edr *document;
  long result;
  int32_t firing;  // the id of the timer whose tick registers the next one, 0 for a start
};

// The id is stored in the same callback that registers the timer, because the tick compares the
// stored id with its own before it goes on.
void registerLocked(void *data, Edr_DocManager_AnimationTimer *t) {
  auto *d = static_cast<RegisterData *>(data);
  if (t->suspended) return;
  // A tick goes on only while its timer is still the registered one: a stop or a new start that took the id
  // while it ran has the last word.
  if (d->firing != 0 && t->timerId != d->firing) return;
  WenaxContext *ctx = Edr_getWenaxContext(d->document);
  if (ctx == nullptr || ctx->eventQueue == nullptr) return;
  int32_t id = 0;
  d->result = Event_registerTimerFunctionRetId(ctx, ctx->eventQueue, kLayout_AnimationTick, 0,
                                               Layout_Animation_timerHandler, d->document, &id);
  if (d->result == 0) t->timerId = id;
}

struct TickData {
  uint32_t flags;
  int32_t suspended;
  int32_t tick;
};

// Hands out the count before raising it, so the first tick after a start sees 0. At the largest
// value the count goes back to 0 instead of overflowing.
void readTick(void *data, Edr_DocManager_AnimationTimer *t) {
  auto *d = static_cast<TickData *>(data);
  d->flags = t->animatedContent;
  d->suspended = t->suspended;
  d->tick = t->tickCount;
  t->tickCount = t->tickCount == 0x7FFFFFFF ? 0 : t->tickCount + 1;
}

Event_Queue *queueOf(Edr *doc) {
  WenaxContext *ctx = Edr_getWenaxContext(doc);
  return ctx != nullptr ? ctx->eventQueue : nullptr;
}

struct Sender {
  Edr *document;
  long result;
};

// Keeps the result in the sender as well, since the tick handler reads it there after the
// iteration.
long sendBox(const BoundingBox *box, void *, void *user) {
  auto *s = static_cast<Sender *>(user);
  s->result = Layout_Animation_queueMovieUpdate(box, nullptr, s->document);
  return s->result;
}

}  // namespace

// ---- The due test ----------------------------------------------------------------------------------

int Layout_Animation_isReady(int32_t tick, int32_t interval) {
  // A tick stands for the 42 ms around its time t, and is due when a multiple of the interval lies
  // above t - 21 and not above t + 21. With interval 85, tick 2 has t = 84 and m = 105 - 20 = 85,
  // above 63, so it is due; tick 1 has m = 0, not above 21, so it is not. At tick 0 the unsigned t
  // - 21 wraps to a huge value, so nothing is due.
  if (interval <= 0) return 0;
  uint32_t t = static_cast<uint32_t>(kLayout_AnimationTick) * static_cast<uint32_t>(tick);
  uint32_t m = t + 21 - ((t + 21) % static_cast<uint32_t>(interval));
  return m > t - 21 ? 1 : 0;
}

// ---- Start, stop and the tick ---------------------------------------------------------------------

long Layout_Animation_start(Edr *doc) {
  if (doc == nullptr) return 0;
  StartData d{};
  Edr_DocManager_withAnimationTimer(doc, takeTimer, &d);
  Event_Queue *queue = queueOf(doc);
  if (d.oldId != 0 && queue != nullptr) Event_deregisterTimerById(queue, &d.oldId);
  if (!d.registerNow) return 0;
  RegisterData r{doc, 0, 0};
  Edr_DocManager_withAnimationTimer(doc, registerLocked, &r);
  return 0;
}

namespace {
void takeId(void *data, Edr_DocManager_AnimationTimer *t) {
  *static_cast<int32_t *>(data) = t->timerId;
  t->timerId = 0;
}
}  // namespace

// Taking the id out first also stops a tick that is just running: it finds 0 instead of its own id
// and registers no successor. Without a registered timer there is nothing to do.
long Layout_Animation_stop(Edr *doc) {
  if (doc == nullptr) return 0;
  int32_t id = 0;
  Edr_DocManager_withAnimationTimer(doc, takeId, &id);
  if (id == 0) return 0;
  Event_Queue *queue = queueOf(doc);
  return queue != nullptr ? Event_deregisterTimerById(queue, &id) : 0;
}

void Layout_Animation_timerHandler(WenaxContext *, void *timer) {
  if (timer == nullptr) return;
  const int32_t self = static_cast<Event_TimerRecord *>(timer)->id;
  auto *doc = static_cast<Edr *>(static_cast<Event_TimerRecord *>(timer)->argument);
  if (doc == nullptr) return;
  TickData d{};
  Edr_DocManager_withAnimationTimer(doc, readTick, &d);
  // Returning here registers no further timer, so the chain ends until the next start.
  if (d.suspended || d.flags == 0) return;
  BoxList *updates = nullptr;
  if (BoxList_createList(&updates) == 0 && updates != nullptr) {
    long marquee = 0, blink = 0;
    int touched = 0;
    bool ran = false;
    Edr_readLockDocument(doc);
    // Only tries for the write lock: when the visual data is busy, this tick changes nothing, but
    // its count has already advanced and the next timer is still registered.
    if (Edr_tryWriteLockVisualData(doc) == 0) {
      ran = true;
      Edr_VisualData *v = nullptr;
      Edr_getVisualData(doc, &v);
      if (d.flags & 1u) marquee = Layout_Marquee_tick(v, d.tick, updates, &touched);
      // Bit 0 of the flags asks for marquees and bit 1 for blinking; an error in the marquees
      // skips the blinking.
      if (marquee == 0 && (d.flags & 2u)) blink = Layout_Blink_tick(v, d.tick, updates);
      Edr_writeUnlockVisualData(doc);
    }
    Edr_readUnlockDocument(doc);
    // The display hears of the changes with no lock held.
    if (ran && marquee == 0 && blink == 0) {
      Sender s{doc, 0};
      BoxList_iterate(updates, sendBox, &s);
      // The focus is applied again only when a moved marquee overlapped it and the boxes went out
      // without an error.
      const Layout_AnimationFocus *f = gFocus.load(std::memory_order_acquire);
      if (s.result == 0 && touched && f != nullptr && f->reapply != nullptr) f->reapply(doc);
    }
    BoxList_destroyList(&updates);
  }
  // A firing id of 0 would count as a start in registerLocked and skip its id test, so -1 takes
  // its place.
  RegisterData r{doc, 0, self != 0 ? self : -1};
  Edr_DocManager_withAnimationTimer(doc, registerLocked, &r);
}

long Layout_Animation_queueMovieUpdate(const BoundingBox *box, void *, void *document) {
  if (box == nullptr) return 16;
  Edr_Display_Update u{};
  u.document = static_cast<Edr *>(document);
  u.box = *box;
  return Edr_Display_movieFrameUpdate(&u, 0, 0);
}

void Layout_Animation_installFocus(const Layout_AnimationFocus *focus) {
  gFocus.store(focus, std::memory_order_release);
}

void Layout_Animation_startService(Edr *doc) { Layout_Animation_start(doc); }
void Layout_Animation_stopService(Edr *doc) { Layout_Animation_stop(doc); }

// ---- Marquees -----------------------------------------------------------------------------------

long Layout_Marquee_create(DisplayCont *container, const Edr_Style_Marquee *settings) {
  if (container == nullptr) return 0;
  auto *m = static_cast<Layout_Marquee *>(Pal_Mem_calloc(1, sizeof(Layout_Marquee)));
  if (m == nullptr) return kNoMemory;
  if (settings != nullptr) {
    m->behaviour = settings->behaviour;
    m->direction = settings->direction;
    m->amount = settings->amount;
    m->delay = settings->delay;
    m->loop = settings->loop;
  } else {
    m->amount = 6;
    m->delay = 85;
  }
  Pal_Mem_free(container->buffer);
  container->buffer = m;
  return 0;
}

// Takes the content's width and height, derives the step and loop counts, and moves the content to
// its starting place. It resets the progress and shifts the objects, so it belongs before
// Layout_Marquee_preserve and should run once per laid-out content.
long Layout_Marquee_initialise(DisplayCont *container, int32_t wt, int32_t ht) {
  Layout_Marquee *m = marqueeOf(container);
  if (m == nullptr) return 0;
  const int64_t wc = int64_t{container->box.x1} - container->box.x0;
  const int64_t hc = int64_t{container->box.y1} - container->box.y0;
  if (m->delay < 60) m->delay = 60;
  // The amount is in 96ths of an inch and the step in 65536ths: 6 gives 4096. The symmetric limit
  // keeps out the one negative value whose sign cannot be flipped.
  int64_t step = int64_t{m->amount} * 65536 / 96;
  if (step > 0x7FFFFFFF || step < -0x7FFFFFFF) step = 0;
  m->step = static_cast<int32_t>(step);
  m->done = 0;
  const bool h = horizontal(*m);
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : v);
  };
  if (m->step != 0) {
    const int64_t s = std::llabs(m->step);
    // Behaviour 2 crosses the container once, whatever the loop setting, and then stays where it
    // arrived.
    if (m->behaviour == 2) {
      m->stepsPerLoop = m->total = clamp((h ? wc : hc) / s);
    } else if (m->behaviour == 1) {
      int64_t k = std::llabs(h ? wc - wt : hc - ht) / s;
      m->stepsPerLoop = clamp(k - 1);
      m->total = clamp(k * m->loop);
      // Stored reversed because the first tick, with done at 0, flips the sign before it moves
      // anything.
      m->step = -m->step;
    } else {
      // A loop covers the container and the content: 262144 and 131072 wide with step 4096 make 96
      // steps. A loop setting of 0 makes the total 0, which the tick takes as endless.
      m->stepsPerLoop = clamp((h ? int64_t{wt} + wc : int64_t{ht} + hc) / s);
      m->total = clamp(int64_t{m->stepsPerLoop} * m->loop);
    }
  }
  // A step that cannot fit a loop (none at all, longer than the distance, or an alternating content as
  // wide as its container) leaves the marquee where it stands.
  if (m->step == 0 || m->stepsPerLoop <= 0) {
    m->stepsPerLoop = 0;
    m->total = 1;
    m->done = 1;
  }
  int32_t dx = 0, dy = 0;
  const bool alternate = m->behaviour == 1;
  // The content starts at the side it moves away from: just outside the container, or for
  // behaviour 1 just inside that edge. Cases without a shift already start at the right place, and
  // y grows upwards.
  switch (m->direction) {
    case 0:
      dx = clamp(alternate ? wc - wt : wc);
      break;
    case 1:
      if (!alternate) dx = -wt;
      break;
    case 2:
      dy = clamp(alternate ? int64_t{ht} - hc : -hc);
      break;
    case 3:
      if (!alternate) dy = ht;
      break;
    default:
      break;
  }
  moveContent(container, dx, dy);
  return 0;
}

long Layout_Marquee_tick(Edr_VisualData *v, int32_t tick, BoxList *updates, int *focusTouched) {
  if (focusTouched != nullptr) *focusTouched = 0;
  DisplayCont *root = firstRoot(v);
  bool any = false;
  for (DisplayCont *c = root; c != nullptr; c = c->next) {
    Layout_Marquee *m = marqueeOf(c);
    if (m == nullptr || !Layout_Animation_isReady(tick, m->delay)) continue;
    // A total of 0 never ends; a marquee that was given done 1 and total 1 at set-up is always
    // passed over here.
    if (m->total != 0 && m->done >= m->total) continue;
    int32_t before = m->done;
    m->done = before == 0x7FFFFFFF ? 0 : before + 1;
    int64_t d = m->step;
    if (m->stepsPerLoop > 0) {
      // Behaviour 1 turns round every stepsPerLoop moves, tested with the count before this move
      // so that the very first move turns too.
      if (m->behaviour == 1 && before % m->stepsPerLoop == 0) m->step = -m->step, d = m->step;
      // The last move of a loop jumps back over the others: with 4 steps per loop the moves are s,
      // s, s and -3s, which returns the content to its start.
      if (m->behaviour == 0 && m->done % m->stepsPerLoop == 0) d = (1 - int64_t{m->stepsPerLoop}) * m->step;
    }
    // The jump is computed in 64 bits and limited symmetrically, so negating it below cannot
    // overflow.
    int32_t step = static_cast<int32_t>(d > 0x7FFFFFFF ? 0x7FFFFFFF : d < -0x7FFFFFFF ? -0x7FFFFFFF : d);
    switch (m->direction) {
      case 0:
        moveContent(c, -step, 0);
        break;
      case 1:
        moveContent(c, step, 0);
        break;
      case 2:
        moveContent(c, 0, step);
        break;
      default:
        moveContent(c, 0, -step);
        break;
    }
    if (long err = addBox(updates, c->box); err != 0) return err;
    any = true;
  }
  if (any && focusTouched != nullptr) {
    const Layout_AnimationFocus *f = gFocus.load(std::memory_order_acquire);
    if (f != nullptr && f->focusBox != nullptr) {
      BoundingBox focus{};
      f->focusBox(root, &focus);
      BoundingBox bounds{};
      BoxList_getBounds(updates, &bounds);
      // The empty box set up above fails the size test, so a focus hook that writes nothing leaves
      // the flag at 0.
      if (focus.x0 < focus.x1 && focus.y0 < focus.y1 && !BoundingBox_isOutside(&bounds, &focus)) *focusTouched = 1;
    }
  }
  return 0;
}

// Pairs containers by the document object of their first laid-out object, taking the first old
// match. The old list must still be alive, and the new marquees already initialised.
void Layout_Marquee_preserve(DisplayCont *newRoot, DisplayCont *oldRoot) {
  for (DisplayCont *c = newRoot; c != nullptr; c = c->next) {
    Layout_Marquee *m = marqueeOf(c);
    if (m == nullptr || c->kind != display_cont::kObjects || c->first.objects == nullptr) continue;
    Edr_Layout_StaticObject *first = c->first.objects;
    for (DisplayCont *o = oldRoot; o != nullptr; o = o->next) {
      Layout_Marquee *old = marqueeOf(o);
      if (old == nullptr || o->kind != display_cont::kObjects || o->first.objects == nullptr) continue;
      Edr_Layout_StaticObject *was = o->first.objects;
      if (was->object != first->object) continue;
      // A marquee that had not moved yet keeps its fresh starting place. Otherwise the count is
      // taken over, for behaviour 1 also the current sign of the step, and the content is shifted
      // along its direction's axis to where the old content stood.
      if (old->done > 0) {
        m->done = old->done;
        if (m->behaviour == 1 && old->step != m->step) m->step = old->step;
        int32_t dx = 0, dy = 0;
        if (horizontal(*m))
          dx = static_cast<int32_t>(int64_t{was->offsetX} + was->box.x0 - (int64_t{first->offsetX} + first->box.x0));
        else
          dy = static_cast<int32_t>(int64_t{was->offsetY} + was->box.y0 - (int64_t{first->offsetY} + first->box.y0));
        moveContent(c, dx, dy);
      }
      break;
    }
  }
}

// ---- Blinking text --------------------------------------------------------------------------------

long Layout_Blink_Container_walk(DisplayCont *c, int32_t, BoxList *updates) {
  if (c == nullptr || c->kind != display_cont::kObjects) return 0;
  bool toggled = false;
  for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next)
    if ((o->flags & edr_layout_flag::kBlink) != 0) {
      o->flags ^= edr_layout_flag::kHidden;
      toggled = true;
    }
  return toggled ? addBox(updates, c->box) : 0;
}

long Layout_Blink_tick(Edr_VisualData *v, int32_t tick, BoxList *updates) {
  if (!Layout_Animation_isReady(tick, kLayout_BlinkInterval)) return 0;
  DisplayCont *root = firstRoot(v);
  long first = 0;
  for (DisplayCont *c = root; c != nullptr; c = c->next) {
    if (c->kind != display_cont::kObjects) continue;
    if (Edr_Layout_isPanoreled(c)) {
      long err = Layout_Blink_Container_walk(c, 0, updates);
      // Only the first error is kept and the walk goes on, so that the remaining objects still
      // toggle in this tick and stay in phase.
      if (first == 0) first = err;
      continue;
    }
    for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) {
      if ((o->flags & edr_layout_flag::kBlink) == 0) continue;
      o->flags ^= edr_layout_flag::kHidden;
      BoundingBox b = o->box;
      // An object's box is relative to its offset, so it is moved there before it is reported.
      BoundingBox_moveOrigin(&b, o->offsetX, o->offsetY);
      long err = addBox(updates, b);
      if (first == 0) first = err;
    }
  }
  return first;
}

namespace {
long marqueeInitialiseHook(Layout_State *, DisplayCont *container, int32_t width, int32_t height) {
  return Layout_Marquee_initialise(container, width, height);
}
}  // namespace

// From here on the layout reaches the marquee set-up through its hook table; the adapter only
// drops the state, which the set-up does not need.
void Layout_installAnimation(void) { Layout_getHooks()->marqueeInitialise = marqueeInitialiseHook; }
