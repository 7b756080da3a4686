// Office Art line dashes: the dash and gap lengths of a dash style in multiples of the line width, and a
// path cut into dashes by them.
#pragma once

#include <cstdint>

struct Wasp_Path;
struct WenaxContext;

// Cap styles that take the cap's extent off each dash.
enum : int32_t {
  Escher_LineCap_Round = 0,
  Escher_LineCap_Square = 1,
  Escher_LineCap_Flat = 2,
};

// The most lengths of a pattern, before its -1 terminator.
constexpr int32_t Escher_DashPattern_MaxLengths = 6;

// The dash, gap, dash, ... lengths of the style (2 to 10; any other style is 3W, W) at width W, ended by -1,
// in new engine memory the caller frees; null when out of memory. With a round or square cap each dash is W
// shorter, 65 at least, and the gap after it longer by as much, which keeps the period.
int32_t *Escher_makeDashPattern(int32_t dashStyle, int32_t capStyle, int32_t width);

// The path cut into dashes of the style into a new path of 0x10000 units, handed out on success. 1 out of
// memory; dashing errors pass through.
long Escher_dashPath(WenaxContext *ctx, const Wasp_Path *path, int32_t dashStyle, int32_t capStyle, int32_t width,
                     Wasp_Path **dashed);
