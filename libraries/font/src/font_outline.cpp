// Glyph outlines in their two byte codes, joins of composite glyphs, and the conversion to engine paths.
#include "font/font_outline.h"

#include <cstring>

#include "font/font_errors.h"
#include "font_internal.h"
#include "pal/mem.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

constexpr int32_t kInitialCapacity = 1024;
constexpr int32_t kPathResolution = 0x10000;

bool fitsByte(int32_t v) { return v >= -128 && v <= 127; }

// The bytes in use. After an append, usedBeforeLast is also the offset of the last element's tag,
// which needsMove and Bspline_endOutline read.
int32_t used(const Font_Outline *o) { return o->usedBeforeLast + o->lastSize; }

// Makes room for n more bytes, doubling the buffer; the outline is unchanged when that fails.
long reserve(Font_Outline *o, int32_t n) {
  // Worked out in 64 bits so that neither the sum nor the doubling overflows before the limit
  // test. A capacity of 1024 with 1020 used and 13 more needs 1033 and becomes 2048.
  int64_t need = static_cast<int64_t>(used(o)) + n;
  if (need <= o->capacity && o->code != nullptr) return 0;
  int64_t capacity = o->capacity > 0 ? o->capacity : kInitialCapacity;
  while (capacity < need) capacity *= 2;
  if (capacity > INT32_MAX) return Font_Err_NoMemory;
  auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(o->code, static_cast<size_t>(capacity)));
  if (grown == nullptr) return Font_Err_NoMemory;
  o->code = grown;
  o->capacity = static_cast<int32_t>(capacity);
  return 0;
}

// Appends one element of n bytes and makes it the last.
long append(Font_Outline *o, const uint8_t *bytes, int32_t n) {
  long err = reserve(o, n);
  if (err != 0) return err;
  memcpy(o->code + used(o), bytes, static_cast<size_t>(n));
  // Must come before lastSize changes, since used still has to give the old end here.
  o->usedBeforeLast = used(o);
  o->lastSize = n;
  return 0;
}

// Low byte first, whatever the machine's order: 300 is stored as 2C 01.
void put16(uint8_t *p, int32_t v) {
  auto u = static_cast<uint16_t>(clampI16(v));
  p[0] = static_cast<uint8_t>(u & 0xFF);
  p[1] = static_cast<uint8_t>(u >> 8);
}

// The cast to a signed 16-bit value brings the sign back: FE FF reads as -2.
int32_t get16(const uint8_t *p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

// Writes an element of a kind with values, in the byte form when every value fits.
long appendValues(Font_Outline *o, uint8_t kind, const int32_t *values, int n, bool forceWide = false) {
  bool wide = forceWide;
  // One value out of byte range widens the whole element. A line of 100, -100 takes 3 bytes, a
  // line of 100, 200 takes 5.
  for (int i = 0; i < n; i++) wide = wide || !fitsByte(values[i]);
  // Room for a tag and six 16-bit values, the size of a wide curve, so n must not exceed 6.
  uint8_t bytes[1 + 2 * 6];
  bytes[0] = static_cast<uint8_t>(kind | (wide ? Font_Element_Wide : 0));
  int32_t k = 1;
  for (int i = 0; i < n; i++) {
    if (wide) {
      put16(bytes + k, values[i]);
      k += 2;
    } else {
      bytes[k++] = static_cast<uint8_t>(static_cast<int8_t>(values[i]));
    }
  }
  return append(o, bytes, k);
}

// Counts single coordinates, not points. Zero tells getInfo that there is nothing to add up and
// moveHorz that there is no x to change.
int valueCount(uint8_t kind) {
  switch (kind) {
    case Font_Element_Move:
    case Font_Element_Line: return 2;
    case Font_Element_Curve: return 6;
    default: return 0;
  }
}

// The size of a Bezier element from its tag.
int32_t elementSize(uint8_t tag) {
  uint8_t kind = tag & 0x0F;
  bool wide = (tag & Font_Element_Wide) != 0;
  switch (kind) {
    case Font_Element_Move:
    case Font_Element_Line: return wide ? 5 : 3;
    case Font_Element_Curve: return wide ? 13 : 7;
    case Font_Element_Composite: return 9;
    case Font_Element_Part: return 5;
    // Elements without values are a lone tag. An unknown tag also gets size 1, so a walk over the
    // code still moves forward.
    default: return 1;
  }
}

int32_t pointSize(uint8_t flags) { return flags & Font_Point_Wide ? 5 : 3; }

// Reads value i of an element.
int32_t valueAt(const uint8_t *element, int i) {
  // Value i of a wide element starts at byte 1 + 2i, so value 3 is in bytes 7 and 8.
  if (element[0] & Font_Element_Wide) return get16(element + 1 + 2 * i);
  return static_cast<int8_t>(element[1 + i]);
}

// Whether the code holds no element that starts drawing yet (nothing, or only a header or resets).
bool needsMove(const Font_Outline *o) {
  if (used(o) == 0) return true;
  // Only the last element is looked at. After a close the answer is false, so a line drawn then
  // gets no move of its own.
  uint8_t kind = o->code[o->usedBeforeLast] & 0x0F;
  return kind == Font_Element_Composite || kind == Font_Element_Reset;
}

void grow(Font_BBox *box, bool *any, int32_t x, int32_t y) {
  // The first point sets the box outright; starting from a zero box would wrongly take in the
  // origin.
  if (!*any) {
    *box = {x, y, x, y};
    *any = true;
    return;
  }
  if (x < box->xMin) box->xMin = x;
  if (y < box->yMin) box->yMin = y;
  if (x > box->xMax) box->xMax = x;
  if (y > box->yMax) box->yMax = y;
}

long shrink(Font_Outline *o) {
  int32_t n = used(o);
  if (n == 0 || o->code == nullptr) return 0;
  auto *shrunk = static_cast<uint8_t *>(Pal_Mem_realloc(o->code, static_cast<size_t>(n)));
  // A failed shrink is no error, because the larger buffer is still valid and stays in use.
  if (shrunk != nullptr) {
    o->code = shrunk;
    o->capacity = n;
  }
  return 0;
}

}  // namespace

// The zeroed memory is an empty outline: no code, no capacity and nothing used, from which reserve
// makes the first buffer. Only the Path kind gets a path here. On failure the caller's pointer is
// null.
long Font_Outline_create(Font_Outline **outline, int32_t kind) {
  *outline = nullptr;
  auto *o = static_cast<Font_Outline *>(Pal_Mem_calloc(1, sizeof(Font_Outline)));
  if (o == nullptr) return Font_Err_NoMemory;
  o->kind = kind;
  if (kind == Font_Outline_Path) {
    long err = Wasp_Path_create(&o->path, kPathResolution);
    if (err != 0) {
      Pal_Mem_free(o);
      return err;
    }
  }
  *outline = o;
  return 0;
}

// The outline owns both its path and its code. After toPath has handed the path on, the pointer is
// null here, so the caller's path is not destroyed.
void Font_Outline_destroy(Font_Outline *outline) {
  if (outline == nullptr) return;
  Wasp_Path_destroy(outline->path);
  Pal_Mem_free(outline->code);
  Pal_Mem_free(outline);
}

long Font_Outline_Bezier_rMoveTo(Font_Outline *outline, int32_t dx, int32_t dy) {
  const int32_t v[2] = {dx, dy};
  return appendValues(outline, Font_Element_Move, v, 2);
}

long Font_Outline_Bezier_rLineTo(Font_Outline *outline, int32_t dx, int32_t dy) {
  // Drawing needs a starting point, so a move by 0, 0 is put in first. On an empty outline, a line
  // by 5, 0 therefore stores two elements, six bytes in all.
  if (needsMove(outline)) {
    long err = Font_Outline_Bezier_rMoveTo(outline, 0, 0);
    if (err != 0) return err;
  }
  const int32_t v[2] = {dx, dy};
  return appendValues(outline, Font_Element_Line, v, 2);
}

long Font_Outline_Bezier_rCurveTo(Font_Outline *outline, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2,
                                  int32_t dx3, int32_t dy3) {
  if (needsMove(outline)) {
    long err = Font_Outline_Bezier_rMoveTo(outline, 0, 0);
    if (err != 0) return err;
  }
  const int32_t v[6] = {dx1, dy1, dx2, dy2, dx3, dy3};
  return appendValues(outline, Font_Element_Curve, v, 6);
}

long Font_Outline_Bezier_close(Font_Outline *outline) {
  const uint8_t tag = Font_Element_Close;
  return append(outline, &tag, 1);
}

// The End tag is where the readers stop, so anything appended after it would not be seen;
// Bezier_join writes over it for that reason. The buffer is then cut to the bytes in use.
long Font_Outline_Bezier_endOutline(Font_Outline *outline) {
  const uint8_t tag = Font_Element_End;
  long err = append(outline, &tag, 1);
  if (err != 0) return err;
  return shrink(outline);
}

// Puts a nine-byte header in front of the code already there, moving that code up. The tag has no
// wide bit although its four values are 16-bit, because elementSize gives this kind a fixed size.
long Font_Outline_Bezier_defineComposite(Font_Outline *outline, int16_t a, int16_t b, int16_t c, int16_t d) {
  int32_t n = used(outline);
  long err = reserve(outline, 9);
  if (err != 0) return err;
  memmove(outline->code + 9, outline->code, static_cast<size_t>(n));
  uint8_t *h = outline->code;
  h[0] = Font_Element_Composite;
  put16(h + 1, a);
  put16(h + 3, b);
  put16(h + 5, c);
  put16(h + 7, d);
  // In an empty outline the header is itself the last element, so the next line or curve gets a
  // move first. Otherwise the last element stays the same and only its offset grows.
  if (n == 0) {
    outline->usedBeforeLast = 0;
    outline->lastSize = 9;
  } else {
    outline->usedBeforeLast += 9;
  }
  return 0;
}

long Font_Outline_Bspline_addPoint(Font_Outline *outline, uint8_t flags, int32_t x, int32_t y) {
  // The size bit follows from the values, whatever the caller's flags say: 127, -128 takes 3 bytes
  // and 128, 0 takes 5. A wrong bit would make every later point be read from the wrong offset.
  bool wide = !fitsByte(x) || !fitsByte(y);
  uint8_t bytes[5];
  bytes[0] = static_cast<uint8_t>((flags & ~Font_Point_Wide) | (wide ? Font_Point_Wide : 0));
  if (wide) {
    put16(bytes + 1, x);
    put16(bytes + 3, y);
    return append(outline, bytes, 5);
  }
  bytes[1] = static_cast<uint8_t>(static_cast<int8_t>(x));
  bytes[2] = static_cast<uint8_t>(static_cast<int8_t>(y));
  return append(outline, bytes, 3);
}

long Font_Outline_Bspline_endOutline(Font_Outline *outline) {
  if (used(outline) == 0) return 0;
  // The end is a flag on the last point, not an element of its own, so an outline without points
  // has nowhere to put it and is left as it is.
  outline->code[outline->usedBeforeLast] |= Font_Point_EndOutline;
  return shrink(outline);
}

long Font_Outline_createDone(Font_Outline *outline) {
  if (outline == nullptr || used(outline) == 0) return 0;
  if (outline->kind == Font_Outline_Bezier) return Font_Outline_Bezier_endOutline(outline);
  if (outline->kind == Font_Outline_Bspline) return Font_Outline_Bspline_endOutline(outline);
  return 0;
}

const uint8_t *Bezier_Next_Point(const uint8_t *element) { return element + elementSize(element[0]); }

// Walks the elements up to the End or the last whole one. With an End, endPosition is its offset
// and length includes it: a short move, a short line and an End give count 3, endPosition 6 and
// length 7. Without one, both are the offset after the last element. The box takes in curve
// control points, so it can be larger than the drawn shape.
long Font_Outline_Bezier_getInfo(const Font_Outline *outline, Font_Outline_Info *info) {
  Font_Outline_Info out{};
  bool any = false;
  int32_t x = 0, y = 0, total = used(outline);
  int32_t pos = 0;
  while (pos < total) {
    const uint8_t *e = outline->code + pos;
    int32_t size = elementSize(e[0]);
    if (pos + size > total) break;
    uint8_t kind = e[0] & 0x0F;
    out.count++;
    if (kind == Font_Element_End) {
      out.endPosition = pos;
      out.length = pos + 1;
      break;
    }
    int n = valueCount(kind);
    for (int i = 0; i + 1 < n; i += 2) {
      // Each pair is relative to the one before it, within a curve as well, so the second control
      // point counts from the first.
      x += valueAt(e, i);
      y += valueAt(e, i + 1);
      grow(&out.box, &any, x, y);
    }
    // What follows a Reset is measured from the origin again, as a component appended by
    // Bezier_join needs.
    if (kind == Font_Element_Reset) x = y = 0;
    pos += size;
    out.length = pos;
    out.endPosition = pos;
  }
  *info = out;
  return 0;
}

// Here endPosition is the offset of the last point read, unlike the Bezier form, and length is the
// offset after it. A point that is cut short is not counted.
long Font_Outline_Bspline_getInfo(const Font_Outline *outline, Font_Outline_Info *info) {
  Font_Outline_Info out{};
  bool any = false;
  int32_t x = 0, y = 0, total = used(outline), pos = 0;
  while (pos < total) {
    const uint8_t *p = outline->code + pos;
    int32_t size = pointSize(p[0]);
    if (pos + size > total) break;
    int32_t px = size == 5 ? get16(p + 1) : static_cast<int8_t>(p[1]);
    int32_t py = size == 5 ? get16(p + 3) : static_cast<int8_t>(p[2]);
    // Absolute points replace the running position and relative ones add to it; points written by
    // Bspline_join are absolute.
    if (p[0] & Font_Point_Absolute) {
      x = px;
      y = py;
    } else {
      x += px;
      y += py;
    }
    grow(&out.box, &any, x, y);
    out.count++;
    out.endPosition = pos;
    pos += size;
    out.length = pos;
    if (p[0] & Font_Point_EndOutline) break;
  }
  *info = out;
  return 0;
}

// An outline of any other kind has no code to measure, so info is zeroed and the call fails.
long Font_Outline_getInfo(const Font_Outline *outline, Font_Outline_Info *info) {
  if (outline->kind == Font_Outline_Bezier) return Font_Outline_Bezier_getInfo(outline, info);
  if (outline->kind == Font_Outline_Bspline) return Font_Outline_Bspline_getInfo(outline, info);
  *info = {};
  return Font_Err_BadState;
}

// Appends a component moved by dx, dy. The component must be a different outline, because reserve
// may move the outline's buffer while first still points into the component's.
long Font_Outline_Bezier_join(Font_Outline *outline, const Font_Outline *component, int32_t dx, int32_t dy,
                              int reset) {
  Font_Outline_Info mine{}, theirs{};
  Font_Outline_Bezier_getInfo(outline, &mine);
  Font_Outline_Bezier_getInfo(component, &theirs);
  if (theirs.length == 0) return 0;
  bool ended = mine.length > 0 && (outline->code[mine.endPosition] & 0x0F) == Font_Element_End;
  // An End already there is written over; otherwise readers would stop before the new component.
  int32_t keep = ended ? mine.endPosition : mine.length;
  const uint8_t *first = component->code;
  int32_t firstSize = elementSize(first[0]);
  bool firstIsMove = (first[0] & 0x0F) == Font_Element_Move;
  // The worst case: a reset, a 16-bit move and the whole component.
  long err = reserve(outline, (keep - used(outline)) + 1 + 5 + theirs.length);
  if (err != 0) return err;
  int32_t pos = keep;
  // Takes the pen back to the origin, so that dx and dy count from there and not from the last
  // point drawn.
  if (ended && reset) outline->code[pos++] = Font_Element_Reset;
  uint8_t *move = outline->code + pos;
  move[0] = Font_Element_Move | Font_Element_Wide;
  // The component's first move and the offset become one 16-bit move: 10, 20 with dx 300 and dy 0
  // gives 310, 20. A component that starts otherwise gets a move by the offset alone and is copied
  // whole.
  put16(move + 1, (firstIsMove ? valueAt(first, 0) : 0) + dx);
  put16(move + 3, (firstIsMove ? valueAt(first, 1) : 0) + dy);
  pos += 5;
  int32_t rest = firstIsMove ? firstSize : 0;
  memcpy(outline->code + pos, first + rest, static_cast<size_t>(theirs.length - rest));
  pos += theirs.length - rest;
  // The copy includes the component's End, which becomes the last element, one byte long; the next
  // join finds it there and writes over it.
  outline->usedBeforeLast = pos - 1;
  outline->lastSize = 1;
  if ((outline->code[pos - 1] & 0x0F) != Font_Element_End) {
    outline->usedBeforeLast = pos;
    outline->lastSize = 0;
  }
  return 0;
}

// Appends the component's points transformed and absolute, so they do not depend on where the
// outline ended and no reset is needed.
long Font_Outline_Bspline_join(Font_Outline *outline, const Font_Outline *component, const Wasp_Transform *transform) {
  Font_Outline_Info theirs{};
  Font_Outline_Bspline_getInfo(component, &theirs);
  if (theirs.count == 0) return 0;
  // Each point is written in the five-byte form, so this one reservation covers the loop, which
  // copies without checking again.
  long err = reserve(outline, 5 * theirs.count);
  if (err != 0) return err;
  // The old last point must lose its end flag, or getInfo and bsplineToPath would stop there and
  // miss the new points.
  if (used(outline) > 0) outline->code[outline->usedBeforeLast] &= static_cast<uint8_t>(~Font_Point_EndOutline);
  int32_t x = 0, y = 0, pos = 0;
  for (int32_t i = 0; i < theirs.count; i++) {
    const uint8_t *p = component->code + pos;
    int32_t size = pointSize(p[0]);
    int32_t px = size == 5 ? get16(p + 1) : static_cast<int8_t>(p[1]);
    int32_t py = size == 5 ? get16(p + 3) : static_cast<int8_t>(p[2]);
    if (p[0] & Font_Point_Absolute) {
      x = px;
      y = py;
    } else {
      x += px;
      y += py;
    }
    pos += size;
    int64_t tx = x, ty = y;
    if (transform != nullptr) {
      // The matrix has 16 fraction bits, while the offset is in whole units and is added after the
      // shift. With a = 0x8000, c = 0 and tx = 10, x = 100 becomes 50 + 10 = 60. The products are
      // 64-bit so that they do not overflow.
      tx = ((static_cast<int64_t>(transform->a) * x + static_cast<int64_t>(transform->c) * y) >> 16) + transform->tx;
      ty = ((static_cast<int64_t>(transform->b) * x + static_cast<int64_t>(transform->d) * y) >> 16) + transform->ty;
    }
    uint8_t bytes[5];
    // Curve and contour flags carry over, and so does the end flag, so the component's last point
    // ends the joined outline.
    bytes[0] = static_cast<uint8_t>((p[0] & (Font_Point_OnCurve | Font_Point_EndContour | Font_Point_EndOutline)) |
                                    Font_Point_Absolute | Font_Point_Wide);
    put16(bytes + 1, static_cast<int32_t>(clampI16(tx)));
    put16(bytes + 3, static_cast<int32_t>(clampI16(ty)));
    memcpy(outline->code + used(outline), bytes, 5);
    outline->usedBeforeLast = used(outline);
    outline->lastSize = 5;
  }
  return 0;
}

// The component's kind picks the join, and the outline must hold the same kind. A Bezier component
// takes only the offset from the transform; its scale and rotation have no effect there. A null
// transform means no change.
long Font_Outline_join(Font_Outline *outline, const Font_Outline *component, const Wasp_Transform *transform) {
  if (component == nullptr || used(component) == 0) return 0;
  if (component->kind == Font_Outline_Bezier)
    return Font_Outline_Bezier_join(outline, component, transform != nullptr ? transform->tx : 0,
                                    transform != nullptr ? transform->ty : 0, 1);
  if (component->kind == Font_Outline_Bspline) return Font_Outline_Bspline_join(outline, component, transform);
  return Font_Err_BadState;
}

// Draws a hollow box from two nested rectangles sized by u. For u = 2048 the outer one runs from
// 32, 0 to 160, 160 and the inner one from 36, 4 to 156, 156, a border of 4 all round. The two run
// in opposite directions, so under a nonzero fill the inside stays empty.
long Font_Outline_createGlyphZero(int32_t u, Font_Outline **outline) {
  Font_Outline *o = nullptr;
  long err = Font_Outline_create(&o, Font_Outline_Bezier);
  if (err != 0) return err;
  int32_t w = u >> 4, h = static_cast<int32_t>((static_cast<int64_t>(u) * 1280) >> 14);
  int32_t iw = static_cast<int32_t>((static_cast<int64_t>(u) * 960) >> 14);
  int32_t ih = static_cast<int32_t>((static_cast<int64_t>(u) * 1216) >> 14);
  // ix is negative because a close does not move the pen in this code: the inner move starts from
  // the outer box's last corner, at 160, 0 in the example, and goes to 36, 4.
  int32_t ix = -static_cast<int32_t>((static_cast<int64_t>(u) * 992) >> 14), iy = u >> 9;
  err = Font_Outline_Bezier_rMoveTo(o, u >> 6, 0);
  if (err == 0) err = Font_Outline_Bezier_rLineTo(o, 0, h);
  if (err == 0) err = Font_Outline_Bezier_rLineTo(o, w, 0);
  if (err == 0) err = Font_Outline_Bezier_rLineTo(o, 0, -h);
  if (err == 0) err = Font_Outline_Bezier_close(o);
  if (err == 0) err = Font_Outline_Bezier_rMoveTo(o, ix, iy);
  if (err == 0) err = Font_Outline_Bezier_rLineTo(o, iw, 0);
  if (err == 0) err = Font_Outline_Bezier_rLineTo(o, 0, ih);
  if (err == 0) err = Font_Outline_Bezier_rLineTo(o, -iw, 0);
  if (err == 0) err = Font_Outline_Bezier_close(o);
  if (err == 0) err = Font_Outline_Bezier_endOutline(o);
  // Every failure above ends up here, since each step runs only while err is 0. The partial
  // outline is freed and the caller's pointer is not written.
  if (err != 0) {
    Font_Outline_destroy(o);
    return err;
  }
  *outline = o;
  return 0;
}

// The product is 64-bit so that a large u does not overflow; u = 2048 gives 1593.
int32_t Font_Outline_glyphZeroMetrics(int32_t u) { return static_cast<int32_t>((static_cast<int64_t>(u) * 12744) >> 14); }

// Adds dx to the first x only, and the relative coordinates after it follow along. Elements after
// a Reset and absolute points do not depend on it and keep their place.
long Font_Outline_moveHorz(Font_Outline *outline, int32_t dx) {
  if (outline == nullptr || used(outline) == 0) return 0;
  uint8_t *e = outline->code;
  bool wide = outline->kind == Font_Outline_Bezier ? (e[0] & Font_Element_Wide) != 0 : (e[0] & Font_Point_Wide) != 0;
  // A first element without coordinates, such as a composite header, has no x to change; the
  // outline stays as it is and the call succeeds.
  if (outline->kind == Font_Outline_Bezier && valueCount(e[0] & 0x0F) == 0) return 0;
  if (!wide) {
    // The first element is made 16-bit so that the moved value always fits.
    int32_t x = static_cast<int8_t>(e[1]), y = static_cast<int8_t>(e[2]);
    // Widening costs one more byte for each value: a move grows from 3 bytes to 5, a curve from 7
    // to 13.
    int32_t extra = outline->kind == Font_Outline_Bezier ? valueCount(e[0] & 0x0F) : 2;
    int32_t oldSize = outline->kind == Font_Outline_Bezier ? elementSize(e[0]) : 3;
    long err = reserve(outline, extra);
    if (err != 0) return err;
    // reserve may have moved the buffer, so the old pointer must not be used any more.
    e = outline->code;
    int32_t total = used(outline);
    memmove(e + oldSize + extra, e + oldSize, static_cast<size_t>(total - oldSize));
    if (outline->kind == Font_Outline_Bezier) {
      int n = valueCount(e[0] & 0x0F);
      int32_t values[6];
      // All values are read out before any is written, because the first 16-bit value already
      // covers the byte of the second.
      for (int i = 0; i < n; i++) values[i] = static_cast<int8_t>(e[1 + i]);
      e[0] |= Font_Element_Wide;
      for (int i = 0; i < n; i++) put16(e + 1 + 2 * i, values[i]);
    } else {
      e[0] |= Font_Point_Wide;
      put16(e + 1, x);
      put16(e + 3, y);
    }
    // With a single element, it is the last one and grows itself; otherwise the last element keeps
    // its size and only starts later.
    if (outline->usedBeforeLast == 0) {
      outline->lastSize += extra;
    } else {
      outline->usedBeforeLast += extra;
    }
  }
  put16(e + 1, get16(e + 1) + dx);
  return 0;
}

// Makes a copy with its own buffer of just the bytes in use, so either outline can be changed or
// destroyed alone. An empty source gives an empty outline without a buffer, and on failure copy is
// null.
long Font_Outline_Bspline_dump(const Font_Outline *outline, Font_Outline **copy) {
  *copy = nullptr;
  Font_Outline *o = nullptr;
  long err = Font_Outline_create(&o, Font_Outline_Bspline);
  if (err != 0) return err;
  int32_t n = used(outline);
  if (n > 0) {
    o->code = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(n)));
    if (o->code == nullptr) {
      Font_Outline_destroy(o);
      return Font_Err_NoMemory;
    }
    memcpy(o->code, outline->code, static_cast<size_t>(n));
    o->capacity = n;
    o->usedBeforeLast = outline->usedBeforeLast;
    o->lastSize = outline->lastSize;
  }
  *copy = o;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Conversion to paths.
// ---------------------------------------------------------------------------------------------------------

namespace {

// Turns the relative elements into absolute path calls by keeping a running position. A close
// leaves that position alone, so the next move counts from the last point drawn. Composite headers
// and parts draw nothing and are stepped over by their size.
long bezierToPath(const Font_Outline *o, Wasp_Path *path) {
  int32_t x = 0, y = 0, total = used(o), pos = 0;
  while (pos < total) {
    const uint8_t *e = o->code + pos;
    int32_t size = elementSize(e[0]);
    if (pos + size > total) break;
    long err = 0;
    switch (e[0] & 0x0F) {
      case Font_Element_Move:
        x += valueAt(e, 0);
        y += valueAt(e, 1);
        err = Wasp_Path_moveTo(path, x, y);
        break;
      case Font_Element_Line:
        x += valueAt(e, 0);
        y += valueAt(e, 1);
        err = Wasp_Path_lineTo(path, x, y);
        break;
      case Font_Element_Curve: {
        int32_t x1 = x + valueAt(e, 0), y1 = y + valueAt(e, 1);
        int32_t x2 = x1 + valueAt(e, 2), y2 = y1 + valueAt(e, 3);
        x = x2 + valueAt(e, 4);
        y = y2 + valueAt(e, 5);
        err = Wasp_Path_bezierTo(path, x1, y1, x2, y2, x, y);
        break;
      }
      case Font_Element_Close: err = Wasp_Path_close(path); break;
      case Font_Element_Reset: x = y = 0; break;
      // Closes the last contour and ignores anything after the End. Code without an End is closed
      // in the same way after the loop.
      case Font_Element_End: return Wasp_Path_close(path);
      default: break;
    }
    if (err != 0) return err;
    pos += size;
  }
  return Wasp_Path_close(path);
}

struct Point {
  int32_t x, y;
  bool on;
};

// Two off-curve points in a row imply an on-curve point halfway between them. The division rounds
// toward zero, so 3 and 0 give 1, and -3 and 0 give -1.
Point mid(const Point &a, const Point &b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, true}; }

// Draws one contour, starting at its first on-curve point, or at the middle of the first two
// points when there is none. A contour of on A, off B, on C becomes a move to A, a curve by B to C
// and a close, which draws the line back to A.
long contourToPath(const Point *pts, int32_t n, Wasp_Path *path) {
  if (n == 0) return 0;
  int32_t s = -1;
  for (int32_t i = 0; i < n && s < 0; i++)
    if (pts[i].on) s = i;
  Point start = s >= 0 ? pts[s] : (n > 1 ? mid(pts[0], pts[1]) : Point{pts[0].x, pts[0].y, true});
  long err = Wasp_Path_moveTo(path, start.x, start.y);
  // The walk visits every point after the start once, wrapping round, and ends at the start again.
  int32_t first = s >= 0 ? s + 1 : 1;
  int32_t steps = s >= 0 ? n - 1 : n - 1;
  // An off-curve point is held back in off until the next point shows where its curve ends.
  bool pending = false;
  Point off{};
  for (int32_t k = 0; err == 0 && k <= steps; k++) {
    const Point &q = k < steps ? pts[(first + k) % n] : (s >= 0 ? start : pts[0]);
    if (k == steps && s < 0) {
      // A contour of off-curve points only: its first point is the last control point to the start.
      if (pending) err = Wasp_Path_quadraticTo(path, off.x, off.y, mid(off, q).x, mid(off, q).y);
      // For the off-curve points A, B, C the start is the middle of A and B. The walk draws B to
      // the middle of B and C, then C to the middle of C and A, and this last curve goes by A back
      // to the start.
      if (err == 0) err = Wasp_Path_quadraticTo(path, q.x, q.y, start.x, start.y);
      pending = false;
      break;
    }
    if (q.on) {
      // The line back to the start is the close's own.
      if (pending) {
        err = Wasp_Path_quadraticTo(path, off.x, off.y, q.x, q.y);
      } else if (k < steps) {
        err = Wasp_Path_lineTo(path, q.x, q.y);
      }
      pending = false;
    } else {
      if (pending) {
        Point m = mid(off, q);
        // Ends the held curve at the implied middle point; q then becomes the control point of the
        // next one.
        err = Wasp_Path_quadraticTo(path, off.x, off.y, m.x, m.y);
      }
      off = q;
      pending = true;
    }
  }
  if (err == 0) err = Wasp_Path_close(path);
  return err;
}

long bsplineToPath(const Font_Outline *o, Wasp_Path *path) {
  Font_Outline_Info info{};
  // The count takes in whole points only and stops at the end flag, so the loop below needs no
  // bounds check of its own and the array is large enough for the longest contour.
  Font_Outline_Bspline_getInfo(o, &info);
  if (info.count == 0) return 0;
  auto *pts = static_cast<Point *>(Pal_Mem_malloc(sizeof(Point) * static_cast<size_t>(info.count)));
  if (pts == nullptr) return Font_Err_NoMemory;
  int32_t x = 0, y = 0, pos = 0, n = 0;
  long err = 0;
  for (int32_t i = 0; i < info.count && err == 0; i++) {
    const uint8_t *p = o->code + pos;
    int32_t size = pointSize(p[0]);
    int32_t px = size == 5 ? get16(p + 1) : static_cast<int8_t>(p[1]);
    int32_t py = size == 5 ? get16(p + 3) : static_cast<int8_t>(p[2]);
    if (p[0] & Font_Point_Absolute) {
      x = px;
      y = py;
    } else {
      x += px;
      y += py;
    }
    pos += size;
    pts[n++] = {x, y, (p[0] & Font_Point_OnCurve) != 0};
    // The last point ends its contour even without a flag, so an unfinished outline is still
    // drawn. Setting n back to 0 lets the next contour use the same array.
    if ((p[0] & (Font_Point_EndContour | Font_Point_EndOutline)) || i + 1 == info.count) {
      err = contourToPath(pts, n, path);
      n = 0;
    }
  }
  // An error ends the loop instead of returning from it, so the points are freed on both ways out.
  Pal_Mem_free(pts);
  if (err == 0) err = Wasp_Path_close(path);
  return err;
}

}  // namespace

// A Path outline gives its own path away, and the caller then owns it; a second call gets a new
// empty path. The other kinds are converted into a new path and stay unchanged. A null or empty
// outline gives an empty path, and on a failed conversion the partial path is destroyed and the
// result is null.
long Font_Outline_toPath(Font_Outline *outline, Wasp_Path **path) {
  *path = nullptr;
  if (outline != nullptr && outline->kind == Font_Outline_Path) {
    if (outline->path == nullptr) return Wasp_Path_create(path, kPathResolution);
    *path = outline->path;
    outline->path = nullptr;
    return 0;
  }
  Wasp_Path *p = nullptr;
  long err = Wasp_Path_create(&p, kPathResolution);
  if (err != 0) return err;
  if (outline != nullptr && outline->code != nullptr && used(outline) > 0) {
    err = outline->kind == Font_Outline_Bezier ? bezierToPath(outline, p) : bsplineToPath(outline, p);
  }
  if (err != 0) {
    Wasp_Path_destroy(p);
    return err;
  }
  *path = p;
  return 0;
}
