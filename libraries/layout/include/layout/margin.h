// The vertical margin accumulator of one flow, and the clearance of Clear.
#pragma once

#include <cstdint>

struct Edr_Style_Context;
struct Layout_State;

// Margins collected since the last interruption; the collapsed margin is max(0, positive + negative).
struct Margin {
  int32_t largestPositive;
  int32_t mostNegative;
  uint32_t interruptions;
};

void Margin_init(Margin *m);
void Margin_collapse(Margin *m, int32_t margin);
void Margin_interrupt(Margin *m);
int32_t Margin_value(const Margin *m);
uint32_t Margin_getInterruptions(const Margin *m);

// Clear Both, Left and Right move the packer's clearance below earlier floats; always 0.
long Layout_processClear(Layout_State *state, const Edr_Style_Context *style);
