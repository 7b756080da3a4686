// Charts in the document model: a chart is a small tree of groups whose type names are the twenty chart
// element types; the importers build it with the operations here (element groups, rule builders and value
// appenders) and chart layout and the workbook writers read it back.
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct BoundingBox;
struct Edr_StyleRule;
struct Edr_Style_Color;
struct Edr_Style_Gradient;
struct Escher_GradientDesc;

// The element types; the index is the type, Edr_Chart_NotAnElement marks a group that is none of them.
enum Edr_Chart_ElementType : int32_t {
  Edr_Chart_Element_Chart = 0,
  Edr_Chart_Element_PlotArea = 1,
  Edr_Chart_Element_Title = 2,
  Edr_Chart_Element_AxisTitle = 3,
  Edr_Chart_Element_AxisConfig = 4,
  Edr_Chart_Element_TypeSpecific = 5,
  Edr_Chart_Element_Series = 6,
  Edr_Chart_Element_SeriesName = 7,
  Edr_Chart_Element_Category = 8,
  Edr_Chart_Element_Colour = 9,
  Edr_Chart_Element_ColourList = 10,
  Edr_Chart_Element_Marker = 11,
  Edr_Chart_Element_Reference = 12,
  Edr_Chart_Element_Legend = 13,
  Edr_Chart_Element_Pattern = 14,
  Edr_Chart_Element_3dSpecific = 15,
  Edr_Chart_Element_StartAngle = 16,
  Edr_Chart_Element_Explosion = 17,
  Edr_Chart_Element_DataPoint = 18,
  Edr_Chart_Element_DataLabels = 19,
  Edr_Chart_NotAnElement = 20,
};
constexpr int32_t Edr_Chart_ElementTypeCount = 20;

// The group-type name of an element type (UTF-16), NULL for a type outside 0 to 19.
const char16_t *Edr_Chart_getTypeName(int32_t type);

// Chart type numbers, the low byte of a chart type word.
enum Edr_Chart_ChartType : int32_t {
  Edr_Chart_Type_None = 0,
  Edr_Chart_Type_Column = 1,
  Edr_Chart_Type_Stock = 2,
  Edr_Chart_Type_Bar = 3,
  Edr_Chart_Type_Line = 4,
  Edr_Chart_Type_Area = 5,
  Edr_Chart_Type_Pie = 6,
  Edr_Chart_Type_Doughnut = 7,
  Edr_Chart_Type_Scatter = 8,
  Edr_Chart_Type_Bubble = 9,
  Edr_Chart_Type_Radar = 10,
  Edr_Chart_Type_FilledRadar = 11,
};

// Flag bits of a chart type word.
constexpr uint32_t Edr_Chart_Flag_Stacked = 0x100;
constexpr uint32_t Edr_Chart_Flag_PercentStacked = 0x1100;
constexpr uint32_t Edr_Chart_Flag_Smooth = 0x200;    // line family; cone bars in the column family
constexpr uint32_t Edr_Chart_Flag_Straight = 0x400;  // line family; pyramid bars in the column family
constexpr uint32_t Edr_Chart_Flag_Cylinder = 0x800;
constexpr uint32_t Edr_Chart_Flag_HiLowLines = 0x4000;
constexpr uint32_t Edr_Chart_Flag_UpDownBars = 0x8000;

// Marker styles, the value word of Marks: the style number times 256.
enum Edr_Chart_MarkerStyle : int32_t {
  Edr_Chart_Marker_Diamond = 0x100,
  Edr_Chart_Marker_Square = 0x200,
  Edr_Chart_Marker_Triangle = 0x300,
  Edr_Chart_Marker_X = 0x400,
  Edr_Chart_Marker_Star = 0x500,
  Edr_Chart_Marker_Circle = 0x600,
  Edr_Chart_Marker_Plus = 0x700,
  Edr_Chart_Marker_Dot = 0x800,
  Edr_Chart_Marker_Dash = 0x900,
  Edr_Chart_Marker_Automatic = 0x1000,
};

// The private data of chart and reference groups for the workbook writers. With kind 1 the record owns its
// text (which may be NULL).
struct Edr_Chart_SaveData {
  int32_t kind;
  char16_t *text;
  int32_t value;
};
// A new zeroed record; NULL when memory runs out.
Edr_Chart_SaveData *Edr_Chart_SaveData_create(int32_t kind, char16_t *text, int32_t value);
// Private-data callbacks: a new copy of the text "Edr_Chart_SaveData", and the destroy (NULL ignored).
char *Edr_Chart_SaveData_dump(void *data, Edr_Object *object);
void Edr_Chart_SaveData_destroy(void *data);

// An array of twenty atoms, entry n being the dictionary atom of name n (0 when never interned).
struct Edr_Chart_TypeCache {
  uint32_t atoms[Edr_Chart_ElementTypeCount];
};

// A singly linked list of groups, borrowed from the document.
struct Edr_Chart_Index {
  Edr_Object *group;
  Edr_Chart_Index *next;
};

// Element tree. Appends a new group of the type as parent's last child, its claimed handle in *out when out
// is given. 16 for a NULL document or parent, 8 for a type of 20 or more or a place the type may not take.
long Edr_Chart_addObject(Edr *document, Edr_Object *parent, int32_t type, Edr_Object **out);
// The element type of a group, Edr_Chart_NotAnElement for other objects. A cache pointer lets repeated calls
// skip the dictionary; the cache is made on first use and freed with Edr_Chart_destroyTypeCache.
int32_t Edr_Chart_getObjectType(Edr *document, Edr_Object *group, Edr_Chart_TypeCache **cache);
void Edr_Chart_destroyTypeCache(Edr_Chart_TypeCache *cache);
// Every group of the type in the document, in reverse document order. 8 for a bad type, 1 out of memory.
long Edr_Chart_indexGroups(Edr *document, Edr_Chart_Index **list, int32_t type);
void Edr_Chart_destroyIndex(Edr_Chart_Index **list);
// The chart group of a chart sheet (borrowed), or NULL.
Edr_Object *Edr_Chart_findSheetAtIndex(Edr *document, int32_t section);
// The block that holds a chart: positioned puts a Position at the box's origin on parent first. 16 for a
// NULL out, document or box, 8 for a NULL parent.
long Edr_Chart_emitContainer(Edr_Object **out, Edr *document, Edr_Object *parent, const BoundingBox *box,
                             int positioned);

// Makes a model gradient from an Office Art gradient description; NULL with 0 when the description makes
// none. A workbook palette (the 56 colours of CompactTable_Workbook::palette, entry k for colour index 8 + k)
// means the description's first and back colours are Office Art colour words, each stop's four colour
// bytes read as one word with red in its lowest byte (a stop of kind 1 stands for the palette word of its
// index): a word with Edr_Chart_PaletteWord set takes the palette's colour of the colour index in its low
// byte, any other gives the red, green and blue of its low three bytes, opaque. Under one-colour shading the
// second word is the shading parameter and the back colour holds only the back opacity, so the back colour
// is then left alone. The maker resolves the words on a copy and marks them plain colours; the description
// stays as it was.
typedef long (*Edr_Chart_GradientMakerFn)(const Escher_GradientDesc *description, const uint32_t *palette,
                                          Edr_Style_Gradient **gradient);
constexpr uint32_t Edr_Chart_PaletteWord = 0x08000000;
// Installed at engine start-up; without one a description makes no gradient.
void Edr_Chart_setGradientMaker(Edr_Chart_GradientMakerFn maker);

// Rule builders: each appends properties to a rule the caller owns. 16 for a NULL rule or required argument.
long Edr_Chart_configureObjectVisibility(Edr_StyleRule *rule, int visible);
long Edr_Chart_configureObjectWidthAndHeight(Edr_StyleRule *rule, const BoundingBox *box);
// The palette goes to the gradient maker with the description; NULL when the colours are plain.
long Edr_Chart_configureObjectAsBox(Edr_StyleRule *rule, const BoundingBox *box, const Edr_Style_Color *stroke,
                                    const Edr_Style_Color *fill, const Escher_GradientDesc *description,
                                    const uint32_t *palette);
long Edr_Chart_configureObjectStrokeAndFill(Edr_StyleRule *rule, const Edr_Style_Color *stroke,
                                            const Edr_Style_Color *fill, const Escher_GradientDesc *description,
                                            const Edr_Style_Gradient *gradient, const uint32_t *palette);
long Edr_Chart_configureObjectAsText(Edr *document, Edr_Object *group, Edr_StyleRule *rule, const BoundingBox *box,
                                     const Edr_Style_Color *stroke, const Edr_Style_Color *fill,
                                     const Escher_GradientDesc *description, const uint32_t *palette,
                                     uint16_t textAlign, uint16_t verticalAlign, int32_t fontSize, int32_t rotation,
                                     const Edr_Style_Color *colour, const char16_t *text);
long Edr_Chart_configureObjectAsMarker(Edr_StyleRule *rule, int32_t style, const Edr_Style_Color *colour);
long Edr_Chart_configureObjectAsPattern(Edr_StyleRule *rule, int32_t index, const Edr_Style_Color *fill,
                                        const Escher_GradientDesc *description, const Edr_Style_Color *stroke,
                                        const uint32_t *palette);
long Edr_Chart_configureLength(Edr_StyleRule *rule, int32_t property, int32_t length);

// Value appenders: one Style primitive as group's last child. 16 for a NULL document or group (8 for the
// string appender, where a NULL text gives the empty string).
long Edr_Chart_appendObjectNumber(Edr *document, Edr_Object *group, int32_t property, int32_t value);
long Edr_Chart_appendObjectLength(Edr *document, Edr_Object *group, int32_t property, int32_t value);
long Edr_Chart_appendObjectDouble(Edr *document, Edr_Object *group, int32_t property, double value);
long Edr_Chart_appendObjectEnum(Edr *document, Edr_Object *group, int32_t property, uint16_t value);
long Edr_Chart_appendObjectString(Edr *document, Edr_Object *group, int32_t property, const char16_t *text);

// Predicates of a chart type word: 1 or 0.
int Edr_Chart_isBarChart(uint32_t word);
int Edr_Chart_isStacked(uint32_t word);
int Edr_Chart_isPercentStacked(uint32_t word);
int Edr_Chart_hasSmoothLines(uint32_t word);
int Edr_Chart_hasStraightLines(uint32_t word);
int Edr_Chart_isConeChart(uint32_t word);
int Edr_Chart_isPyramidChart(uint32_t word);
int Edr_Chart_hasHiLowLines(uint32_t word);
int Edr_Chart_hasUpDownBars(uint32_t word);
