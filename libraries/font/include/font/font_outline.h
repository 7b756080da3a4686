// Glyph outlines: a compact byte code of quadratic B-spline points (TrueType), a compact byte code of
// relative lines and cubic Bezier curves (CFF and built glyphs), or a ready engine path; composite glyphs
// join component outlines; Font_Outline_toPath turns any of them into a vector path in design units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font_object.h"

struct Wasp_Path;
struct Wasp_Transform;

constexpr int32_t Font_Outline_Bspline = 0;
constexpr int32_t Font_Outline_Bezier = 1;
constexpr int32_t Font_Outline_Path = 2;

// Point flags of the B-spline code.
constexpr uint8_t Font_Point_OnCurve = 0x01;
constexpr uint8_t Font_Point_EndContour = 0x02;
constexpr uint8_t Font_Point_Absolute = 0x04;
constexpr uint8_t Font_Point_EndOutline = 0x08;
constexpr uint8_t Font_Point_Wide = 0x10;

// Element kinds of the Bezier code (low four bits of the tag; bit 4 selects 16-bit values).
constexpr uint8_t Font_Element_Move = 0;
constexpr uint8_t Font_Element_Line = 1;
constexpr uint8_t Font_Element_Curve = 2;
constexpr uint8_t Font_Element_Close = 5;
constexpr uint8_t Font_Element_End = 6;
constexpr uint8_t Font_Element_Reset = 10;
constexpr uint8_t Font_Element_Composite = 13;
// A part of a built font drawn in here: its 32-bit key, little-endian (Font_Forge_Part).
constexpr uint8_t Font_Element_Part = 14;
constexpr uint8_t Font_Element_Reserved15 = 15;
constexpr uint8_t Font_Element_Wide = 0x10;

struct Font_Outline {
  int32_t kind;
  uint8_t *code;     // kinds 0 and 1; NULL for an empty glyph
  Wasp_Path *path;   // kind 2
  int32_t usedBeforeLast;
  int32_t capacity;
  int32_t lastSize;
};
static_assert(sizeof(Font_Outline) == 40, "an outline record is 40 bytes");

struct Font_Outline_Info {
  int32_t count;        // elements (points of a B-spline code)
  int32_t length;       // bytes up to and including the end
  int32_t endPosition;  // where the end element (or the last point) starts
  Font_BBox box;        // of the coordinates accumulated as steps
};

long Font_Outline_create(Font_Outline **outline, int32_t kind);
void Font_Outline_destroy(Font_Outline *outline);

long Font_Outline_Bezier_rMoveTo(Font_Outline *outline, int32_t dx, int32_t dy);
long Font_Outline_Bezier_rLineTo(Font_Outline *outline, int32_t dx, int32_t dy);
long Font_Outline_Bezier_rCurveTo(Font_Outline *outline, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2,
                                  int32_t dx3, int32_t dy3);
long Font_Outline_Bezier_close(Font_Outline *outline);
long Font_Outline_Bezier_endOutline(Font_Outline *outline);
long Font_Outline_Bezier_defineComposite(Font_Outline *outline, int16_t a, int16_t b, int16_t c, int16_t d);
// Appends one point record of the B-spline code, in the byte form when both values fit a signed byte.
long Font_Outline_Bspline_addPoint(Font_Outline *outline, uint8_t flags, int32_t x, int32_t y);
long Font_Outline_Bspline_endOutline(Font_Outline *outline);
long Font_Outline_createDone(Font_Outline *outline);

long Font_Outline_join(Font_Outline *outline, const Font_Outline *component, const Wasp_Transform *transform);
long Font_Outline_Bezier_join(Font_Outline *outline, const Font_Outline *component, int32_t dx, int32_t dy,
                              int reset);
long Font_Outline_Bspline_join(Font_Outline *outline, const Font_Outline *component, const Wasp_Transform *transform);

long Font_Outline_getInfo(const Font_Outline *outline, Font_Outline_Info *info);
long Font_Outline_Bezier_getInfo(const Font_Outline *outline, Font_Outline_Info *info);
long Font_Outline_Bspline_getInfo(const Font_Outline *outline, Font_Outline_Info *info);

long Font_Outline_createGlyphZero(int32_t u, Font_Outline **outline);
int32_t Font_Outline_glyphZeroMetrics(int32_t u);
long Font_Outline_moveHorz(Font_Outline *outline, int32_t dx);
// The element after the one given (by the sizes of the Bezier code's elements).
const uint8_t *Bezier_Next_Point(const uint8_t *element);
// A copy of a quadratic outline with the whole of its code.
long Font_Outline_Bspline_dump(const Font_Outline *outline, Font_Outline **copy);

// The outline as a path in design units (resolution 0x10000); a path outline hands its path over.
long Font_Outline_toPath(Font_Outline *outline, Wasp_Path **path);
