// The player record and its operations: the device context (objects, saved states, coordinate mapping)
// and the drawing operations the records call. Bindings and tests reach them here; WMF_Core_Parse is the
// usual entry point.
#pragma once

#include "metafile/wmf.h"

#include <cstdint>

// The kinds of object-table slots.
enum WMF_ObjectKind : uint32_t {
  WMF_Object_Free = 0,
  WMF_Object_Pen = 1,
  WMF_Object_Brush = 2,
  WMF_Object_Region = 3,
  WMF_Object_Font = 5,
  WMF_Object_Placeholder = 6,  // palettes, pattern brushes, colour spaces: kept to keep indices in step
};

// Pen styles.
constexpr uint32_t WMF_PenStyle_Solid = 0;
constexpr uint32_t WMF_PenStyle_Null = 5;
constexpr uint32_t WMF_PenStyle_InsideFrame = 6;
// Brush styles.
constexpr uint32_t WMF_BrushStyle_Solid = 0;
constexpr uint32_t WMF_BrushStyle_Hollow = 1;
constexpr uint32_t WMF_BrushStyle_Max = 6;

// The width a created pen of width 0 gets: half a point in output units.
constexpr int32_t WMF_ZeroPenWidth = 455;

// The deepest list of saved device-context states, and the property that changes it: every state is a
// heap copy, so a file of nothing but SAVEDC records would otherwise cost memory many times its size.
constexpr uint64_t WMF_DefaultMaxSavedStates = 100000;
constexpr const char *WMF_MaxSavedStatesKey = "Metafile_MaxSavedStates";

// Raster operations the player acts on.
constexpr uint32_t WMF_Rop_Blackness = 0x00000042;
constexpr uint32_t WMF_Rop_Whiteness = 0x00FF0062;
constexpr uint32_t WMF_Rop_PatCopy = 0x00F00021;
constexpr uint32_t WMF_Rop_SrcCopy = 0x00CC0020;
constexpr uint32_t WMF_Rop_SrcPaint = 0x00EE0086;

struct WMF_Pen {
  uint32_t style;
  int32_t width;  // output units
  uint8_t colour[4];
};

struct WMF_Brush {
  uint32_t style;
  uint8_t colour[4];
  uint32_t hatch;
};

struct WMF_Font {
  int32_t height;  // output units
  int32_t nameLength;
  char16_t *name;  // zero-terminated, owned by the slot
  int32_t weight;
  int32_t italic;     // 2 yes, 1 no
  int32_t underline;  // 2 yes, 1 no
  int32_t charset;    // the character-set byte of the font record
  int32_t escapement; // tenths of a degree
  int32_t widthGiven;  // 1 when the record gives the glyphs' width, chosen for the picture's own proportions
};

// One slot of the object table: the kind, then the members of that kind.
struct WMF_Object {
  uint32_t kind;
  WMF_Pen pen;
  WMF_Brush brush;
  WMF_Font font;
};

// The device context: what a save copies and a restore puts back.
struct WMF_DcState {
  WMF_Object *pen;  // selected objects, null when none
  WMF_Object *brush;
  WMF_Object *font;
  WMF_Object stockPen;  // the selected stock pen and brush
  WMF_Object stockBrush;
  uint8_t textColour[4];
  int32_t fillRule;  // 1 alternate, 0 winding
  int32_t alignH;
  int32_t alignV;
  int32_t updatePosition;
  int32_t rightToLeft;
  int32_t frame[4];   // x0, y0, x1, y1: the picture's extent in logical units
  int32_t target[4];  // left, top, right, bottom: the caller's rectangle in output units
  int32_t keepAspect;
  int32_t mapMode;       // 1 text, 2..6 fixed units, 7 isotropic, 8 anisotropic
  int32_t mappingFlags;  // bit 0 window extent, bit 2 viewport origin, bit 3 viewport extent
  Wasp_Point windowOrigin;
  Wasp_Point windowExtent;
  Wasp_Point viewportExtent;  // in 1/32 units
  Wasp_Transform worldTransform;
  Wasp_Transform transform;  // logical to output
  int32_t scale;             // 16.16: the smaller of |a| and |d| of the transform
  int32_t clipDepth;         // clips requested since this state was saved
  WMF_DcState *saved;
};

constexpr int32_t WMF_MapFlag_WindowExtent = 1;
constexpr int32_t WMF_MapFlag_ViewportOrigin = 4;
constexpr int32_t WMF_MapFlag_ViewportExtent = 8;

// One playback.
struct WMF_Player {
  const uint8_t *data;
  const uint8_t *cursor;
  uint64_t size;
  void *user;
  const WMF_Callbacks *callbacks;
  int32_t isEmf;
  int32_t objectCount;
  WMF_Object *objects;
  WMF_DcState dc;
  WMF_Style style;
  int32_t originSent;
  Wasp_Path *bracketPath;
  int32_t inBracket;
  int32_t frameFromViewport;
  // The EMF header's bounds, where the recorder saw the drawing; zero for WMF.
  int32_t headerBounds[4];
  Wasp_Path *pendingPath;
  Wasp_Point currentPosition;  // logical units
  int32_t rop2Xor;             // 2 while the line raster operation is XOR
  WenaxContext *engineContext;
  uint64_t savedStates;  // the length of dc.saved's list
  uint64_t maxSavedStates;
  // Which slots are free, a bit per slot with a bit per word above it, so that the first free slot is found
  // without walking the table.
  uint64_t *freeMap;
  uint64_t freeSummary[16];
};

// The largest object table: the headers count slots in 16 bits.
constexpr int32_t WMF_MaxObjects = 65536;

// Playback halves and cleanup.
long WMF_parseWMF(WMF_Player *p);
void WMF_cleanup(WMF_Player *p);
// Allocates count free slots (none for 0); 1 when memory runs out, 8 for a count above WMF_MaxObjects.
long WMF_Player_allocateObjects(WMF_Player *p, int32_t count);
// Sets up a player as WMF_Core_Parse does before it recognises the format; for tests and bindings that
// drive the operations directly. objectCount free slots are allocated (1 when memory runs out).
long WMF_Player_initialise(WMF_Player *p, void *user, const WMF_Callbacks *callbacks, const int32_t target[4],
                           const int32_t *frame, int32_t keepAspect, int32_t isEmf, int32_t objectCount);

// Objects (slot -1: the first free slot).
long WMF_CreatePen(WMF_Player *p, int32_t slot, uint32_t style, int64_t width, uint32_t colour);
long WMF_CreateBrush(WMF_Player *p, int32_t slot, uint32_t style, uint32_t colour, uint32_t hatch);
long WMF_CreateFont(WMF_Player *p, int32_t slot, const char16_t *face, int64_t height, int32_t weight, int32_t italic,
                    int32_t underline, int32_t strikeOut, int32_t charset, int32_t escapement, int64_t width = 0);
long WMF_CreateDumbRegion(WMF_Player *p, int32_t slot);
long WMF_CreateDumbObject(WMF_Player *p, int32_t slot);
long WMF_SelectObject(WMF_Player *p, int32_t index);
long WMF_DeleteObject(WMF_Player *p, int32_t index);

// Saved states, colours, modes.
long WMF_SaveDC(WMF_Player *p);
long WMF_RestoreDC(WMF_Player *p);
long WMF_SetTextColor(WMF_Player *p, uint32_t colour);
long WMF_SetPolyFillMode(WMF_Player *p, uint32_t mode);
void WMF_SetTextAlign(WMF_Player *p, uint32_t align);

// Coordinate mapping.
long WMF_SetMapMode(WMF_Player *p, int32_t mode);
long WMF_SetWindowOrg(WMF_Player *p, int32_t x, int32_t y);
long WMF_SetWindowExt(WMF_Player *p, int32_t x, int32_t y);
long WMF_SetViewportExt(WMF_Player *p, int32_t x, int32_t y);
long WMF_SetViewportOrg(WMF_Player *p, int32_t x, int32_t y);
long WMF_ScaleViewportExt(WMF_Player *p, int32_t yNum, int32_t yDenom, int32_t xNum, int32_t xDenom);
long WMF_SetWorldTransform(WMF_Player *p, const uint32_t values[6]);
long WMF_ModifyWorldTransform(WMF_Player *p, uint32_t mode, const uint32_t values[6]);
// IEEE single bit patterns M11, M12, M21, M22, Dx, Dy to a transform: the matrix in 16.16, the translation
// as integers.
void WMF_convertTransform(Wasp_Transform *out, const uint32_t values[6]);
// Recomputes the combined transform and the scale, and returns the scale.
int32_t WMF_initScaling(WMF_Player *p);
// The escapement, in tenths of a degree, of the world transform's rotation.
int32_t WMF_worldAngle(const WMF_Player *p);

// Drawing (points in logical units).
long WMF_setStyle(WMF_Player *p, int32_t fill);
long WMF_makeSurePathEmitted(WMF_Player *p);
long WMF_MoveTo(WMF_Player *p, int32_t x, int32_t y);
long WMF_LineTo(WMF_Player *p, int32_t x, int32_t y);
long WMF_BezierTo(WMF_Player *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
long WMF_Bezier(WMF_Player *p, const Wasp_Point points[4]);
long WMF_Polyline(WMF_Player *p, int32_t count, const Wasp_Point *points, int32_t lineFirst);
long WMF_poly(WMF_Player *p, int32_t count, const Wasp_Point *points, int32_t lineFirst);
long WMF_Polygon(WMF_Player *p, int32_t count, const Wasp_Point *points, int32_t lineFirst);
long WMF_PolyPolygon(WMF_Player *p, int32_t polygons, const int32_t *counts, const Wasp_Point *points);
long WMF_Rectangle(WMF_Player *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
long WMF_Ellipse(WMF_Player *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
long WMF_Pie(WMF_Player *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t xs, int32_t ys, int32_t xe,
             int32_t ye);
long WMF_BeginPath(WMF_Player *p);
long WMF_EndPath(WMF_Player *p);
long WMF_CloseFigure(WMF_Player *p);
long WMF_FillPath(WMF_Player *p);
long WMF_StrokePath(WMF_Player *p);
long WMF_StrokeAndFillPath(WMF_Player *p);
long WMF_SelectClipPath(WMF_Player *p);
long WMF_IntersectClipRect(WMF_Player *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
long WMF_PatBlt(WMF_Player *p, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
long WMF_StretchDib(WMF_Player *p, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceWidth,
                    int32_t sourceHeight, uint32_t bmiSize, const uint8_t *dib, int32_t length, uint32_t rop);
long WMF_DibBitBlt(WMF_Player *p, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t *dib,
                   int32_t length, uint32_t rop);
long WMF_DibStretchBlt(WMF_Player *p, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                       int32_t sourceY, const uint8_t *dib, int32_t length, uint32_t rop);
// 8-bit text, converted by the selected font's character set; advances (count signed 16-bit values) or null.
long WMF_TextOutA(WMF_Player *p, int32_t x, int32_t y, const int16_t *advances, const uint8_t *bytes,
                  int32_t count);
// UTF-16 text; the units must be followed by a terminating zero somewhere after count. symbol draws in the
// Symbol face.
long WMF_TextOut(WMF_Player *p, int32_t x, int32_t y, char16_t *units, int32_t count, int32_t symbol);

// The encoding of a font character set (DEFAULT asks the context's "DefaultCharacterSet").
uint32_t WMF_charsetEncoding(WenaxContext *context, int32_t charset);
