// DrawingML drawings in the document body (w:drawing): the wp: envelope read into the drawing information of
// the import (kind, extent, position, alignment, wrapping, stacking and the object's id and name), the
// container groups built in the run, the picture properties of the model, and the a:graphic content handed
// to the DrawingML importer through the shared DrawingML block. Also the SmartArt scan of a part, which marks
// before the part is read which of its drawings hold a diagram.
#pragma once

#include <cstdint>

#include "drawingml/drml_records.h"
#include "ooxml/drml_parser.h"
#include "pal/stack.h"
#include "xml/nodemngr.h"

struct Drawingml_AutoShape;
struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct Ooxml_Context;
struct WenaxContext;
struct WordmlGlobalUserData;
struct WordmlInfo;
struct Wordml_Hooks;

// Kinds of drawing.
constexpr int32_t WpDrawing_Anchored = 0;
constexpr int32_t WpDrawing_Inline = 1;
constexpr int32_t WpDrawing_None = 2;

// wp:positionH "relativeFrom".
enum WpDrawing_HRelativeFrom : int32_t {
  WpDrawing_H_Character = 0,
  WpDrawing_H_Column = 1,
  WpDrawing_H_InsideMargin = 2,
  WpDrawing_H_LeftMargin = 3,
  WpDrawing_H_Margin = 4,
  WpDrawing_H_OutsideMargin = 5,
  WpDrawing_H_Page = 6,
  WpDrawing_H_RightMargin = 7,
};
// wp:positionV "relativeFrom".
enum WpDrawing_VRelativeFrom : int32_t {
  WpDrawing_V_BottomMargin = 0,
  WpDrawing_V_InsideMargin = 1,
  WpDrawing_V_Line = 2,
  WpDrawing_V_Margin = 3,
  WpDrawing_V_OutsideMargin = 4,
  WpDrawing_V_Page = 5,
  WpDrawing_V_Paragraph = 6,
  WpDrawing_V_TopMargin = 7,
};
constexpr int32_t WpDrawing_RelativeFromNotGiven = 8;
// wp:align under wp:positionH, and under wp:positionV.
enum WpDrawing_HAlign : int32_t {
  WpDrawing_HA_Center = 0,
  WpDrawing_HA_Inside = 1,
  WpDrawing_HA_Left = 2,
  WpDrawing_HA_Outside = 3,
  WpDrawing_HA_Right = 4,
};
enum WpDrawing_VAlign : int32_t {
  WpDrawing_VA_Bottom = 0,
  WpDrawing_VA_Center = 1,
  WpDrawing_VA_Inside = 2,
  WpDrawing_VA_Outside = 3,
  WpDrawing_VA_Top = 4,
};
constexpr int32_t WpDrawing_AlignNotGiven = 5;
// Wrap types and the "wrapText" sides.
enum WpDrawing_Wrap : int32_t {
  WpDrawing_WrapNone = 0,
  WpDrawing_WrapSquare = 1,
  WpDrawing_WrapTight = 2,
  WpDrawing_WrapThrough = 3,
  WpDrawing_WrapTopAndBottom = 4,
};
enum WpDrawing_WrapSide : int32_t {
  WpDrawing_Side_BothSides = 0,
  WpDrawing_Side_Largest = 1,
  WpDrawing_Side_Left = 2,
  WpDrawing_Side_Right = 3,
};
constexpr int32_t WpDrawing_WrapSideNotGiven = 4;

// Failures of the drawing information.
constexpr long WpDrawing_Err_AutoShape = 32001;

// The drawing being read; one per open w:drawing, re-initialised for each.
struct WpDrawingInfo {
  WenaxContext *context;
  int32_t reserved;
  int32_t kind;
  int32_t behindDoc;
  int32_t cx;  // EMU
  int32_t cy;
  int32_t hRelativeFrom;
  int32_t vRelativeFrom;
  int32_t docPrId;  // -1 when not given
  uint32_t docPrName;  // atom of the name, 0 when not given
  int32_t hOffset;  // EMU
  int32_t vOffset;
  uint32_t relativeHeight;
  int32_t hAlign;
  int32_t vAlign;
  int32_t wrapType;
  int32_t wrapSide;
  Stack *stack;
  Ooxml_Context *ooxmlContext;
  Drawingml_AutoShape *autoShape;
  XMLParserData parserData;
  Edr_StyleSheet *styleSheet;
};

// The record of wp:anchor and wp:inline that the DrawingML handlers below them read as their shape context
// (document, engine context, group, attribute rule, inline rule), with the drawing's number in the part.
struct WpDrawing_GroupStyles {
  Drml_ShapeRecord shape;
  uint32_t drawingIndex;
};

// Resets the fields, binds the info to the import and makes its stack, its parser data (with a copy of the
// prefixes) and its autoshape context drawing into drawingGroup: 1 when the stack or the parser data cannot be
// made, 32001 when the autoshape context cannot. On failure the caller finalises.
long WpDrawingInfo_initialise(WpDrawingInfo *info, WenaxContext *engineContext, Ooxml_Context *ooxmlContext,
                              char *const *prefixes, Edr_StyleSheet *styleSheet, Edr_Object *drawingGroup);
// Resets the fields to their initial codes and frees the stack with its entries, the parser data and the
// autoshape context; NULL is ignored.
void WpDrawingInfo_finalise(WpDrawingInfo *info);

// The model values of relativeFrom codes (0 above 8).
uint16_t imageAnchorHRelToStyle(int32_t code);
uint16_t imageAnchorVRelToStyle(int32_t code);

// The record's rules handed to its group (those not empty; the record no longer owns them), and the group's
// attribute rule (with inline, its inline rule too) read back into the record, empty when it has none.
long setGroupStyles(Drml_ShapeRecord *record);
long getGroupStyles(Drml_ShapeRecord *record, int withInline);

// The picture properties of the drawing's container: id and name on the drawing group, size, position, wrap
// and stacking on the container, its style rule, and the autoshape context pointed at it.
long WpDrawing_initContainer(WpDrawingInfo *info, Edr *document, Edr_Object *drawingGroup, Edr_Object *container,
                             WordmlInfo *wordmlInfo);

// w:drawing.
void Document_drawing(Drml_Parser *frame, const char **attributes);
void Document_drawingEnd(Drml_Parser *frame);
// The text under wp:align and wp:posOffset.
void Document_CharData_align(Drml_Parser *frame, const char *text, int32_t length);
void Document_CharData_posOffset(Drml_Parser *frame, const char *text, int32_t length);

// The nodes of w:drawing's children (14 rows), of wp:align and of wp:posOffset.
constexpr int64_t Wpml_DrawingRowCount = 14;
long Wpml_Parser_Tables_drawing_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                       WordmlGlobalUserData *globalUserData);
long Wpml_Parser_Tables_align_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *globalUserData);
long Wpml_Parser_Tables_posOffset_create(void *drmlTables, Drml_Parser_TableNode *nodes,
                                         Drml_Parser_TableRow **rowCursor, WordmlGlobalUserData *globalUserData);

// Marks which drawings of the part hold a SmartArt diagram, on the context's SmartArt record: a part
// without drawings leaves the record as it was. A parse error is returned and installs nothing.
long Wordml_scanDocumentForSmartArt(Ooxml_Context *ooxmlContext, const char16_t *partName);

// The drawing tables, the drawing information's release and the SmartArt scan.
void Wordml_Drawing_fillHooks(Wordml_Hooks *hooks);
