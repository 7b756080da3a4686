// The small records that chart capture builds from chart elements and chart layout reads: fill and stroke
// patterns, text properties, titles, the legend, markers and data labels with the display items chart layout
// collects for them. Each record owns what it points to; a capture that fails frees what it built and leaves
// its output as it was.
#pragma once

#include <cstdint>

#include "chart/properties.h"
#include "edr/chart.h"
#include "edr/style.h"
#include "wasp/types.h"

// One fill and stroke of a pattern list. Axes number their line 0 and their major gridlines 1; a series
// numbers its own pattern -1 and its points' patterns by point.
struct Edr_Chart_Pattern {
  int32_t index;                 // the rule's Content, Edr_Chart_Pattern_NoIndex when absent
  Edr_Style_Gradient *gradient;  // or NULL
  Edr_Style_Color *fill;         // or NULL
  Edr_Style_Color *stroke;       // or NULL
  Edr_Chart_Pattern *next;
};
constexpr int32_t Edr_Chart_Pattern_NoIndex = -1;

// The pattern of an element's rule: its index and the stroke and fill of Edr_Chart_getPropertyStrokeAndFill.
// 16 for a NULL argument, 8 for a rule without WenaxPathStyle, 1 out of memory.
long Edr_Chart_Pattern_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Pattern **out);
// Put the entry (with whatever follows it) at the front, or at the end, of the list. 8 for a NULL argument.
long Edr_Chart_Pattern_addToList(Edr_Chart_Pattern *entry, Edr_Chart_Pattern **list);
long Edr_Chart_Pattern_addToListEnd(Edr_Chart_Pattern *entry, Edr_Chart_Pattern **list);
// The first entry with the index; NULL for a negative index or none.
Edr_Chart_Pattern *Edr_Chart_Pattern_search(Edr_Chart_Pattern *list, int32_t index);
// A new pattern for an element that has none: index -1, a black stroke and a fill of palette entry
// (index + 16) modulo the palette's count, or without a palette (or an empty one) the grey
// (index mod 6) x 51. NULL for a negative index or out of memory.
Edr_Chart_Pattern *Edr_Chart_Pattern_default(int32_t index, const Edr_Style_Palette *palette);
// Frees the whole list; NULL is ignored.
void Edr_Chart_Pattern_destroy(Edr_Chart_Pattern *list);

// The text formatting of an element: its own rule's, with the family, direction and (when the rule gives
// none) the font size of a style context built from the element.
struct Edr_Chart_TextProperties {
  char16_t *fontFamily;    // owned, or NULL
  int32_t fontSize;        // 16.16 inches, 0 when neither the rule nor the computed style gives a length
  Edr_Style_Color colour;  // default black
  uint16_t fontWeight;     // value words, default Normal
  uint16_t fontStyle;
  int32_t rotation;    // degrees
  uint16_t textAlign;  // value words, default Center
  uint16_t verticalAlign;
  int32_t rightToLeft;  // 1 when the computed Direction is Rtl
  uint32_t given;       // Edr_Chart_Given_ flags of what the element's own rule holds
};
// 16 for a NULL argument, 1 out of memory.
long Edr_Chart_TextProperties_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_TextProperties **out);
long Edr_Chart_TextProperties_duplicate(const Edr_Chart_TextProperties *properties, Edr_Chart_TextProperties **out);
void Edr_Chart_TextProperties_destroy(Edr_Chart_TextProperties *properties);

// A title or axis title; the chart keeps them in a list in document order.
struct Edr_Chart_Text {
  BoundingBox box;  // {Left, Top, Left + Width, Top + Height}
  Edr_Chart_Pattern *patterns;
  Edr_Chart_TextProperties *properties;
  char16_t *secondText;  // owned copy of the element's second Text child, or NULL
  char16_t *text;        // owned copy of its first Text child, or NULL
  Edr_Chart_Text *next;
};
// Appends the element's text at the end of the list. 16 for a NULL argument, 19 without a rule, 8 for a rule
// without WenaxPathStyle, 1 out of memory.
long Edr_Chart_Text_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Text **list);
// Frees the whole list; NULL is ignored.
void Edr_Chart_Text_destroy(Edr_Chart_Text *list);

// Legend arrangements: entries stacked vertically (a legend at the left or right), or in a row.
constexpr int32_t Edr_Chart_Legend_Row = 0;
constexpr int32_t Edr_Chart_Legend_Column = 1;
struct Edr_Chart_Legend {
  int32_t arrangement;  // the element's first value, Edr_Chart_Legend_Row when it has none
  BoundingBox box;
  Edr_Chart_Pattern *patterns;
  Edr_Chart_TextProperties *properties;
};
// 16 for a NULL argument, 8 when *out already holds a legend or the first child is no _Length value, 19
// without a rule, 1 out of memory.
long Edr_Chart_Legend_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Legend **out);
void Edr_Chart_Legend_destroy(Edr_Chart_Legend *legend);

struct Edr_Chart_Marker {
  int32_t style;           // an Edr_Chart_MarkerStyle, 0 when the rule gives none
  Edr_Style_Color colour;  // default black
};
// The element must be a "marker" (classified through the cache, which may be NULL): 8 otherwise. 16 for a
// NULL argument, 19 without a rule, 1 out of memory.
long Edr_Chart_Marker_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Marker **out,
                                     Edr_Chart_TypeCache **cache);
void Edr_Chart_Marker_destroy(Edr_Chart_Marker *marker);

// What a data label shows.
constexpr int32_t Edr_Chart_Show_BubbleSize = 0x01;
constexpr int32_t Edr_Chart_Show_CategoryName = 0x02;
constexpr int32_t Edr_Chart_Show_LegendKey = 0x04;
constexpr int32_t Edr_Chart_Show_Percent = 0x08;
constexpr int32_t Edr_Chart_Show_SeriesName = 0x10;
constexpr int32_t Edr_Chart_Show_Value = 0x20;
constexpr int32_t Edr_Chart_Show_LeaderLines = 0x40;

// Where data labels sit; 0 leaves it to chart layout.
enum Edr_Chart_LabelPosition : int32_t {
  Edr_Chart_LabelPosition_Automatic = 0,
  Edr_Chart_LabelPosition_BestFit = 1,
  Edr_Chart_LabelPosition_Bottom = 2,
  Edr_Chart_LabelPosition_Centre = 3,
  Edr_Chart_LabelPosition_InsideBase = 4,
  Edr_Chart_LabelPosition_InsideEnd = 5,
  Edr_Chart_LabelPosition_Left = 6,
  Edr_Chart_LabelPosition_OutsideEnd = 7,
  Edr_Chart_LabelPosition_Right = 8,
  Edr_Chart_LabelPosition_Top = 9,
};

// The first value of a "datalabels" element: which of the values after it, in this order, it holds.
constexpr int32_t Edr_Chart_LabelsHold_Deleted = 0x1;
constexpr int32_t Edr_Chart_LabelsHold_Show = 0x2;
constexpr int32_t Edr_Chart_LabelsHold_Position = 0x4;
constexpr int32_t Edr_Chart_LabelsHold_FormatCode = 0x8;

// One label chart layout is to draw: the anchor box of its point (chart space) and the point's index.
struct Edr_Chart_DataLabels_DispItem {
  BoundingBox anchor;
  int32_t point;
};
// The items in the order appended; room grows by Edr_Chart_DataLabels_DispItemStep items.
struct Edr_Chart_DataLabels_DispItemCollection {
  int32_t count;
  int32_t capacity;
  Edr_Chart_DataLabels_DispItem *items;
};
constexpr int32_t Edr_Chart_DataLabels_DispItemStep = 64;

struct Edr_Chart_DataLabels {
  int32_t deleted;  // the labels are off (also when the element holds nothing)
  int32_t show;     // Edr_Chart_Show_ flags
  int32_t position;
  char16_t *formatCode;                            // owned, or NULL
  Edr_Chart_TextProperties *properties;            // or NULL
  Edr_Chart_DataLabels_DispItemCollection *items;  // filled by chart layout, or NULL
};
// A zeroed record. 16 for a NULL out, 1 out of memory.
long Edr_Chart_DataLabels_create(Edr_Chart_DataLabels **out);
// The labels of a "datalabels" element. Font size, colour, weight and style its rule does not give come from
// the parent labels' text properties, else from the chart's; show flags, position and format code it does
// not hold come from the parent labels only. An element without children gives 0 and nothing. 8 for a NULL
// document, element or out and for a missing or malformed value, 1 out of memory.
long Edr_Chart_DataLabels_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_DataLabels **out,
                                         const Edr_Chart_DataLabels *parent,
                                         const Edr_Chart_TextProperties *chartProperties);
// A copy without the display items. 16 for a NULL argument, 1 out of memory.
long Edr_Chart_DataLabels_duplicate(const Edr_Chart_DataLabels *labels, Edr_Chart_DataLabels **out);
void Edr_Chart_DataLabels_destroy(Edr_Chart_DataLabels *labels);

// 16 for a NULL argument, 1 out of memory.
long Edr_Chart_DataLabels_DispItemCollection_create(Edr_Chart_DataLabels_DispItemCollection **out);
// Appends a copy of the item.
long Edr_Chart_DataLabels_DispItemCollection_append(Edr_Chart_DataLabels_DispItemCollection *collection,
                                                    const Edr_Chart_DataLabels_DispItem *item);
// Item n, NULL out of range.
Edr_Chart_DataLabels_DispItem *Edr_Chart_DataLabels_DispItemCollection_get(
    Edr_Chart_DataLabels_DispItemCollection *collection, int32_t n);
// 0 for NULL.
int32_t Edr_Chart_DataLabels_DispItemCollection_getCount(const Edr_Chart_DataLabels_DispItemCollection *collection);
void Edr_Chart_DataLabels_DispItemCollection_destroy(Edr_Chart_DataLabels_DispItemCollection *collection);
