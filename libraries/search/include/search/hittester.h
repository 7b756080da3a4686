// The hit tester: turns host key and pointer events on a laid-out page into focus changes. Arrow keys step
// the focus, a click focuses the clicked item, the activation keys give the focused control strong focus,
// and key and pointer events go on to a strongly focused control as DOM events.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct WenaxContext;
struct Edr;
struct Wasp_Screen;

// Host event types and key codes.
namespace edr_uievent {
constexpr int32_t kKeyDown = 16;
constexpr int32_t kKeyUp = 17;
constexpr int32_t kPointerDown = 32;
constexpr int32_t kPointerUp = 33;
constexpr int32_t kKeyArrowUp = 65537;
constexpr int32_t kKeyArrowDown = 65538;
constexpr int32_t kKeyArrowLeft = 65539;
constexpr int32_t kKeyArrowRight = 65540;
constexpr int32_t kKeyIgnored1 = 65541;  // never consumed
constexpr int32_t kKeyIgnored2 = 65542;
constexpr int32_t kKeyActivate1 = 65543;  // the activation keys
constexpr int32_t kKeyActivate2 = 65544;
constexpr int32_t kKeyActivate3 = 65551;
}  // namespace edr_uievent

// One host event: its type, the key code or pointer button, and the pointer's position on the page (16.16
// inches).
struct Edr_Hittest_UIEvent {
  int32_t type;
  int32_t key;
  int32_t x;
  int32_t y;
};

struct Edr_Hittest {
  WenaxContext *ctx;
  Edr *document;
  int32_t resolution;
  int32_t scale;        // 16.16
  Wasp_Screen *screen;  // ten pixels a side, tests paths at one pixel
  void *pixels;
  int32_t repeat;  // -1 while no key is down
};

// A tester of the document's pages at the resolution; 1 out of memory, or the screen's error.
long Edr_Hittest_create(WenaxContext *ctx, Edr *document, int32_t resolution, Edr_Hittest **out);
void Edr_Hittest_destroy(Edr_Hittest *tester);
void Edr_Hittest_setScale(Edr_Hittest *tester, int32_t scale);
void Edr_Hittest_changeDoc(Edr_Hittest *tester, Edr *document);
// Handles the event on the page at the 0-based position, stepping within the limit box (optional); 1 when
// the event was consumed, else 0.
int Edr_Hittest_handleUIEvent(Edr_Hittest *tester, int32_t page, const Edr_Hittest_UIEvent *event,
                              const BoundingBox *limit);
