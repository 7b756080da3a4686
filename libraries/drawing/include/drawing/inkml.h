// The ink record: what an imported InkML document said (contexts with their channels, brushes) and the pen
// path, kept as the private data of an ink group of type "inkML", whose drawable children it makes.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Wasp_Path;
struct Wasp_Point;

namespace drawing_inkml {
constexpr long kNoMemory = 1;
constexpr long kMissing = 8;    // no record, brushes, path or argument
constexpr long kNotFound = 19;  // no brush has the identifier
}  // namespace drawing_inkml

struct InkML_ChannelProperty {
  char *name;
  char *value;
  char *units;
};

struct InkML_Channel {
  char *name;
  char *type;
  char *min;  // may be NULL
  char *max;  // may be NULL
  char *units;
  InkML_ChannelProperty *properties;
  int32_t propertyCount;
  int32_t propertyCapacity;
};

struct InkML_Context {
  char *id;
  InkML_Channel *channels;
  int32_t channelCount;
  int32_t channelCapacity;
  char *timestamp;
};

struct InkML_Brush {
  char *id;
  int32_t height;  // 16.16 inches
  int32_t width;   // 16.16 inches
  Edr_Style_Color colour;
  uint8_t transparency;  // 255 - alpha
  int32_t tip;           // 0 ellipse, 1 rectangle, 2 drop
  int32_t rasterOp;      // 0 no operation, 1 copy pen, 2 mask pen
  int32_t antialiased;
  int32_t fitToCurve;
  int32_t ignorePressure;
};

struct InkML_Info {
  InkML_Context *contexts;
  int32_t contextCount;
  int32_t contextCapacity;
  InkML_Brush *brushes;
  int32_t brushCount;
  int32_t brushCapacity;
  int32_t currentBrush;
  Wasp_Path *path;     // owned, moved to the origin; NULL until set
  BoundingBox bounds;  // the maximal box without a path
  int32_t edited;
};

// An empty record (bounds the maximal box); 1 when memory runs out.
long Inkml_Info_create(InkML_Info **out);
// Frees the record with everything it holds and clears the pointer; NULL and a NULL record are ignored.
void Inkml_Info_destroy(InkML_Info **info);
// Makes the brush with the identifier current: 8 for NULL arguments, 19 when no brush has it.
long Inkml_Info_selectBrush(InkML_Info *info, const char *id);
// Sets the first brush (made when there is none) to "br0" with the sizes (16.16 inches), the colour
// 0xRRGGBBAA (transparency 255 - alpha), tip and raster operation, antialiased and nothing else. 8 for a
// NULL record, 1 when memory runs out.
long Inkml_Info_setBrush(InkML_Info *info, int32_t width, int32_t height, uint32_t colour, int32_t tip,
                         int32_t rasterOp);
// Changes of the current brush, each marking the record edited: the colour 0xRRGGBBAA (with transparency
// 255 - alpha), the sizes, the opacity (0 to 255; transparency 255 - opacity). 8 without a current brush.
long Inkml_Info_changeBrushColour(InkML_Info *info, uint32_t colour);
long Inkml_Info_changeBrushSize(InkML_Info *info, int32_t width, int32_t height);
long Inkml_Info_changeBrushOpacity(InkML_Info *info, int32_t opacity);
// Builds the path from the points (a move to the first, lines to the others) when the record has none,
// moved to the origin; clears the edited mark. 1 when stored; 0 for no points, an existing path or points
// whose box cannot be held (the record then keeps no path and the maximal box).
int InkML_Info_setPathPoints(InkML_Info *info, const Wasp_Point *points, int32_t count);
// Stores a copy of the path when the record has none: 1 when a path with valid bounds was stored, else 0
// (the record then keeps no path and the maximal box).
int InkML_Info_setPath(InkML_Info *info, const Wasp_Path *path);
// Makes the ink group's drawable children: its attribute rule, the brush's style primitives (when the group
// has no children yet) and a copy of the path. 8 without brushes or path.
long InkML_Info_emitIntoEdrGroup(InkML_Info *info, Edr *document, Edr_Object *group);
// Scales the path about the origin to the size (16.16 inches; a size or extent that is not positive keeps
// that direction) and marks the record edited; a path of a single point is left alone. 8 without a path.
long InkML_Info_changeSize(InkML_Info *info, int32_t width, int32_t height);
// Scales the path about the origin by the 16.16 factors and marks the record edited. 8 without a path.
long InkML_Info_changeScale(InkML_Info *info, int32_t xFactor, int32_t yFactor);
// The edited mark (0 for NULL), and whether the path is a single point.
int InkML_Info_isEdited(const InkML_Info *info);
int InkML_Info_isDot(const InkML_Info *info);

// Takes one piece of InkML text (NUL-terminated) for the caller's user data; a non-zero result stops the
// writing.
typedef long (*InkML_WriteFunction)(const char *text, void *userData);
// Writes the record as an InkML document, piece by piece through the function: the declaration, one
// context, the first brush and a trace for each subpath, in thousandths of a centimetre. 1 when everything
// was written; 0 without a record, function, path or brush, or when the function or a copy failed.
int InkML_Info_getXML(const InkML_Info *info, InkML_WriteFunction write, void *userData);

// What the reader of an InkML document appends; every text is copied (NULL stays NULL). 1 when memory runs
// out, 8 for a NULL record.
long InkML_Info_appendContext(InkML_Info *info, const char *id, InkML_Context **out);
long InkML_Info_appendChannel(InkML_Context *context, const char *name, const char *type, const char *min,
                              const char *max, const char *units);
long InkML_Info_appendChannelProperty(InkML_Channel *channel, const char *name, const char *value, const char *units);
long InkML_Info_setTimestamp(InkML_Context *context, const char *timeString);
// A brush with the defaults of a new one: sizes 0, opaque black, transparency 0, tip 0, raster operation 1,
// antialiased 1, fit to curve 0, ignore pressure 0.
long InkML_Info_appendBrush(InkML_Info *info, const char *id, InkML_Brush **out);

// The private-data callbacks of the record on its ink group: a deep copy (marked edited; 8 for NULL
// arguments, 1 out of memory), a debug text and the destructor.
long InkML_Info_opaqueDataCopier(void *data, void **copy);
char *InkML_Info_opaqueDataDumper(void *data, Edr_Object *object);
void InkML_Info_opaqueDataDestructor(void *data);

// ---- Ink in the document model ---------------------------------------------------------------------------
// Each takes the document first and returns 8 for NULL arguments. The model's own operations take the
// locks they need; the caller holds none.

// Appends to the parent a "drawingInk" drawing group (manager Drawing) anchored at the path's box, holding
// an "inkML" group with a new ink record of the brush (colour 0xRRGGBBAA) and the path as its drawn
// children. The caller's path is moved to the anchor's top left. A failed insertion leaves the drawing group
// in the parent.
long Edr_Obj_insertInkInGroup(Edr *document, Edr_Object *parent, Wasp_Path *path, int32_t width, int32_t height,
                              uint32_t colour, int32_t tip, int32_t rasterOp);
// The ink record of the first "inkML" group in the drawing, not copied; NULL when there is none. 1 when
// the name cannot be interned.
long Edr_Drawing_getInkMlInfo(Edr *document, Edr_Object *drawing, InkML_Info **info);
// The rule's line colour, line opacity (a 16.16 fraction) and line width (EMU) become the ink's brush, the
// drawn children following each change; other properties are ignored. 8 when the drawing holds no ink.
long Edr_Drawing_setInkLineRule(Edr *document, Edr_Object *drawing, Edr_StyleRule *rule);
// Resizes (16.16 inches) or scales (16.16 factors) the ink's path and draws it again. 8 without ink.
long Edr_Drawing_setInkSize(Edr *document, Edr_Object *drawing, int32_t width, int32_t height);
long Edr_Drawing_scaleInk(Edr *document, Edr_Object *drawing, int32_t xFactor, int32_t yFactor);
// 1 when the drawing is no group shape and its ink is a single point.
int Edr_Drawing_isInkDot(Edr *document, Edr_Object *drawing);
