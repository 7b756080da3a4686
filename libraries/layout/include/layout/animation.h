// The marquee and blink animation of a document: one engine timer ticking every 42 ms moves due marquees by
// a step inside their clipping containers and toggles blinking text every 500 ms, then asks the display to
// redraw what changed. Also a marquee's set-up when block layout makes its container, and the carrying over
// of a running marquee to a relaid page.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct BoxList;
struct DisplayCont;
struct Edr;
struct Edr_Style_Marquee;
struct Edr_VisualData;
struct WenaxContext;

// The record of a marquee container, kept in the container's buffer.
struct Layout_Marquee {
  int32_t behaviour;  // 0 scroll, 1 alternate, 2 slide
  int32_t direction;  // 0 left, 1 right, 2 up, 3 down
  int32_t amount;     // pixels at 96 per inch
  int32_t delay;      // milliseconds
  int32_t loop;
  int32_t step;  // 16.16 inches a move
  int32_t stepsPerLoop;
  int32_t total;  // 0: endless
  int32_t done;
};

constexpr int32_t kLayout_AnimationTick = 42;
constexpr int32_t kLayout_BlinkInterval = 500;
constexpr long kLayout_NoMovieCallback = 35840;

// Gives the container its marquee record from the block's settings (the defaults when none). 1 out of memory.
long Layout_Marquee_create(DisplayCont *container, const Edr_Style_Marquee *settings);
long Layout_Marquee_initialise(DisplayCont *container, int32_t contentWidth, int32_t contentHeight);
long Layout_Marquee_tick(Edr_VisualData *visual, int32_t tick, BoxList *updates, int *focusTouched);
void Layout_Marquee_preserve(DisplayCont *newRoot, DisplayCont *oldRoot);
long Layout_Blink_tick(Edr_VisualData *visual, int32_t tick, BoxList *updates);
long Layout_Blink_Container_walk(DisplayCont *container, int32_t depth, BoxList *updates);

long Layout_Animation_start(Edr *document);
long Layout_Animation_stop(Edr *document);
// The timer's function: timer is the engine's timer record, whose argument is the document.
void Layout_Animation_timerHandler(WenaxContext *ctx, void *timer);
int Layout_Animation_isReady(int32_t tick, int32_t interval);
long Layout_Animation_queueMovieUpdate(const BoundingBox *box, void *ignored, void *document);

// The focus operations the tick uses, from the focus subsystem above layout; absent ones are skipped.
struct Layout_AnimationFocus {
  void (*focusBox)(DisplayCont *containers, BoundingBox *box);
  long (*reapply)(Edr *document);
};
void Layout_Animation_installFocus(const Layout_AnimationFocus *focus);

// Fills block end's marquee set-up slot.
void Layout_installAnimation(void);

// The services' two entries for the document manager.
void Layout_Animation_startService(Edr *document);
void Layout_Animation_stopService(Edr *document);
