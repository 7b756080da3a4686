// The user data that the frames of each node of the DrawingML block carry: who builds (document and engine
// context) and what into (groups and style rules), plus what each kind of element collects on the way.
// The handlers that fill a record copy the leading fields from the record of the frame above.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "text/ustrbuffer.h"

struct ArrayListStruct;
struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct WenaxContext;

// The frames of the gSp and sp nodes: one shape and the rules it builds. The first seven fields are the
// shape context that child elements copy.
struct Drml_ShapeRecord {
  Edr *document;
  WenaxContext *context;
  Edr_Object *group;             // claimed
  Edr_StyleRule *attributeRule;  // anchors and extents
  Edr_StyleRule *inlineRule;     // drawing properties
  char16_t *placeholderIndex;
  char16_t *placeholderType;
  void *table;  // the table record while the shape is a table
  // Text levels 1 to 9, then the default level.
  Edr_StyleRule *levelRules[10];
  uint32_t oleWithoutId;
  // The separate text shape of a SmartArt drawing shape.
  Edr_Object *smartArtTextGroup;
  Edr_StyleRule *smartArtInlineRule;
  Edr_StyleRule *smartArtAttributeRule;
  int32_t shapeId;  // -1 until a numeric id is seen
  // Set from a shape's start to its end, while the record owns its group, rules, placeholder strings and
  // text levels; a record that only copies a shape context owns none of them, and what would be freed at a
  // shape's end is never stored in it.
  uint32_t owned;
};

// How many leading fields of a shape record make its shape context.
constexpr int Drml_ShapeContextFields = 7;

// The frames of the tc node: a cell is a shape with its own border rules (top, left, right, bottom,
// diagonal down, diagonal up).
struct Drml_CellRecord {
  Drml_ShapeRecord shape;
  Edr_StyleRule *borderRules[6];
};

// A group being built: the text body of a shape (txBody node) and a kept element (unprocessed node).
struct Drml_GroupRecord {
  Edr *document;
  WenaxContext *context;
  Edr_Object *group;  // claimed
};

// One rule being filled: run and paragraph properties (rPr, pPr), a line (ln, lnStyleLst), a picture fill
// (blipFill) and a theme's font set (fontScheme).
struct Drml_RuleTarget {
  Edr *document;
  WenaxContext *context;
  Edr_StyleRule *rule;
};

// The two rules of a shape's properties (spPr, tcPr, pStyle); the theme's fill style lists (fillStyleLst)
// keep the style being read in the fourth field.
struct Drml_PropertiesTarget {
  Edr *document;
  WenaxContext *context;
  Edr_StyleRule *attributeRule;
  Edr_StyleRule *inlineRule;
};

// A colour being read (clr and pattFill nodes): the owner's fields, then the property it will become.
struct Drml_ColourCollector {
  Drml_PropertiesTarget owner;
  Edr_Style_Property colour;
  uint32_t propertyId;
  uint32_t set;  // 1 once a colour element stored a colour
};

// A list style's ten level rules (lvl node): levels 1 to 9, then the default level.
struct Drml_LevelCollector {
  Edr *document;
  WenaxContext *context;
  Edr_StyleRule *levelRules[10];
};

// A table style and the part of it being read (tableStyles node). The style is kept as the list and its
// index there, since the list's storage moves as it grows; the list frame holds the list with index -1.
struct Drml_TableStyleCollector {
  Edr *document;
  WenaxContext *context;
  ArrayListStruct *styles;
  int32_t styleIndex;
  int32_t partSlot;
  Edr_StyleRule *textRule;
  Edr_StyleRule *cellRule;
};

// One gradient stop: its colour (an RGBA colour, or a theme colour index with its transforms) and position
// (16.16, 1.0 = 65,536). The collector's list runs from the last stop of the document to the first.
struct Drml_GradientStop {
  Edr_Style_GradientStop stop;
  Drml_GradientStop *next;
};

// A gradient fill being read (gradient node).
struct Drml_GradientCollector {
  Edr *document;
  WenaxContext *context;
  Edr_StyleRule *rule;
  int32_t rotateWithShape;
  int32_t flip;     // 0 none, 1 x, 2 y, 3 xy
  int32_t kind;     // 0 linear, 1 rectangle or shape path, 2 circle path
  int32_t line[4];  // start x, start y, end x, end y in the unit square, 16.16
  int32_t angle;    // 60,000ths of a degree
  int32_t scaled;
  int32_t fillRect[4];  // left, right, top, bottom in 1/1000 percent
  Drml_GradientStop *stops;
};

// A custom geometry's path list being read (pathLst node).
struct Drml_PathVertex {
  int32_t x;
  int32_t y;
};
// The segment commands of a path, two bytes each.
struct Drml_PathCommand {
  uint8_t command;
  uint8_t points;
};
struct Drml_PathCommandBuffer {
  Drml_PathCommand *entries;
  uint64_t length;
  uint64_t capacity;
};
struct Drml_PathCollector {
  Edr *document;
  WenaxContext *context;
  Edr_StyleRule *rule;
  Drml_PathVertex *vertices;
  uint64_t vertexCount;
  uint64_t vertexCapacity;
  Drml_PathCommandBuffer commands;
  uint32_t noFill;
  uint32_t noLine;
  // The current point, which the curves converted into cubic segments start from: the pen (while hasPen),
  // the vertex the last move began its figure with, and the vertex count and pen when the current curve
  // element began.
  Drml_PathVertex pen;
  uint32_t hasPen;
  uint32_t elementHasPen;
  Drml_PathVertex elementPen;
  uint64_t figureStart;
  uint64_t elementStart;
};

// A tab list being read (tabLst node).
struct Drml_TabStop {
  int32_t position;  // 16.16 inches
  uint8_t flags;     // bits 0-2 alignment, bits 3-5 leader
};
struct Drml_TabCollector {
  Drml_TabStop *stops;
  int32_t capacity;
  int32_t count;
};

// A paragraph (p node) and a run (r node) of shape text.
struct Drml_ParagraphRecord {
  Edr *document;
  WenaxContext *context;
  Edr_Object *group;  // claimed
  int32_t level;
};
struct Drml_RunRecord {
  Edr *document;
  WenaxContext *context;
  Edr_Object *group;  // claimed
  Ustrbuffer text;
  char16_t *dateLanguage;
  int32_t dateFormat;  // format number + 1; 0 ordinary runs, -1 fields already produced or not dates
  uint32_t slideNumber;
};

// The global user data of a chart's user-shape parse: the records of the graphic frame showing the chart, of
// the group holding that frame and of the chart itself, and whether the frame lies directly in a p:grpSp.
struct Drml_UserShapeContext {
  Drml_ShapeRecord *graphicFrame;
  Drml_ShapeRecord *container;
  Drml_ShapeRecord *chart;
  uint32_t inGroup;
};

// The global user data of an InkML parse: who builds, the content part's group the ink goes below, and the
// reader's state from the start of the ink to its end.
struct Drml_InkContext {
  Edr *document;
  WenaxContext *context;
  Edr_Object *group;
  void *state;
};

// A list of style rules that owns them; an empty list is a NULL head.
struct Drml_RuleListCell {
  Edr_StyleRule *rule;
  Drml_RuleListCell *next;
};

// The theme parse state, the global user data of a theme part's parse: the colour scheme's palette, the
// font sets and the format scheme's style lists, each owned.
struct Drml_Theme_Parser {
  Edr *document;
  WenaxContext *context;
  Edr_Style_Palette *palette;  // 25 entries once made
  Drml_RuleListCell *majorFonts;
  Drml_RuleListCell *minorFonts;
  // Set while an extra colour scheme named like the main scheme is read: its colour map may remap the palette.
  uint32_t remap;
  Drml_RuleListCell *fillStyles;
  Drml_RuleListCell *lineStyles;
  Drml_RuleListCell *backgroundFillStyles;
};
