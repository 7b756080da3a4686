// Helpers shared by the player's halves.
#pragma once

#include "metafile/wmf_player.h"

#include <cstdint>

namespace wmf {

inline int32_t clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

inline int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// COLORREF to R, G, B, opaque.
inline void colourOf(uint32_t colorref, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(colorref);
  out[1] = static_cast<uint8_t>(colorref >> 8);
  out[2] = static_cast<uint8_t>(colorref >> 16);
  out[3] = 255;
}

// A logical point in output units.
Wasp_Point transformed(const WMF_Player *p, int32_t x, int32_t y);

// Frees what a slot owns and marks it free.
void freeSlot(WMF_Object *o);

// The length of a zero-terminated UTF-16 string.
int64_t ustrlen(const char16_t *s);

// For per-character runs over one buffer: out[i] is 1 when the units from i up to the first zero are all
// white space, so that each run need not scan the rest of the buffer again (n + 1 entries, the last for
// the terminator at n).
void blankTails(const char16_t *units, int64_t n, uint8_t *out);

// How much the mapping stretches text beyond its font's height along X or Y (16.16, 1.0 for neither).
void textStretch(const Wasp_Transform &t, int32_t *x, int32_t *y);

// WMF_TextOut with the white-space test already made.
long textOut(WMF_Player *p, int32_t x, int32_t y, char16_t *units, int32_t count, int32_t symbol, bool blank);

}  // namespace wmf
