// The vertical margin accumulator and the clearance of Clear.
#include "layout/margin.h"

#include <climits>

#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/packer.h"
#include "layout/state.h"

void Margin_init(Margin *m) { *m = {0, 0, 0}; }

// Positive and negative margins are tracked apart, and only the extreme of each counts: 10, 20 and
// -5 collapse to 20 - 5 = 15.
void Margin_collapse(Margin *m, int32_t margin) {
  if (margin < 0) {
    if (margin < m->mostNegative) m->mostNegative = margin;
  } else if (margin > m->largestPositive) {
    m->largestPositive = margin;
  }
}

// Drops the margins gathered so far. The counter stops at its maximum instead of wrapping to 0.
void Margin_interrupt(Margin *m) {
  m->largestPositive = 0;
  m->mostNegative = 0;
  if (m->interruptions < UINT32_MAX) m->interruptions++;
}

// A negative total is reported as 0.
int32_t Margin_value(const Margin *m) {
  int64_t v = int64_t{m->largestPositive} + m->mostNegative;
  return v > 0 ? static_cast<int32_t>(v) : 0;
}

uint32_t Margin_getInterruptions(const Margin *m) { return m->interruptions; }

long Layout_processClear(Layout_State *state, const Edr_Style_Context *style) {
  int32_t mode;
  switch (Edr_Style_getProperty(style, Edr_Style_PropertyType_Clear, nullptr, nullptr)) {
    case Edr_Style_PropertyValue_Both:
      mode = kPacker_ClearBoth;
      break;
    case Edr_Style_PropertyValue_Left:
      mode = kPacker_ClearLeft;
      break;
    case Edr_Style_PropertyValue_Right:
      mode = kPacker_ClearRight;
      break;
    default:
      return 0;
  }
  if (state->packer == nullptr) return 0;
  // INT32_MIN means no clearance is pending, so with several clears in a row the first recorded
  // value is kept.
  if (state->current.pendingClearance == INT32_MIN) state->current.pendingClearance = Packer_getClearance(state->packer);
  Packer_clear(state->packer, mode);
  return 0;
}
