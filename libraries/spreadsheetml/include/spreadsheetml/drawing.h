// A worksheet's drawing part and its legacy drawing: the anchors that place pictures, shapes, charts and
// diagrams on the grid (read for their size before the grid is built, then for their shapes once it
// stands), the box each anchor gives in the sheet's 16.16-inch coordinates, and the positioning of each
// anchored object; the legacy VML drawing fed to the shared VML reader with its cell anchors, and the cells
// a comments part names.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct CompactTable_RowColInfo;
struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Drml_Parser_Tables;
struct Ssml_Translate_Context;
struct Ssml_PartSource;
struct Ssml_Parser_TablesBlock;
struct Vml_Obj;
struct WenaxContext;

// An anchor that has no record or no group when the drawing is positioned.
constexpr long Ssml_Err_DrawingAnchor = 0x8000;

// The kinds of an anchor.
constexpr int32_t Ssml_Anchor_Unknown = 0;
constexpr int32_t Ssml_Anchor_Absolute = 1;
constexpr int32_t Ssml_Anchor_OneCell = 2;
constexpr int32_t Ssml_Anchor_TwoCell = 3;

// One anchor element, in document order; offsets and positions in EMU.
struct Ssml_DrawingAnchor {
  int32_t kind;
  int32_t fromColumnOffset;
  int32_t fromRowOffset;
  int32_t fromColumn;
  int32_t fromRow;
  int32_t toColumnOffset;
  int32_t toRowOffset;
  int32_t toColumn;
  int32_t toRow;
  int32_t x;
  int32_t y;
  int32_t cx;
  int32_t cy;
};

// A growing array of pointers.
struct Ssml_PointerList {
  void **items;
  uint32_t count;
  uint32_t capacity;
};

// Grows the sheet's used range to hold columns and rows.
typedef long (*Ssml_DrawingSizeFn)(Ssml_Translate_Context *ctx, uint32_t columns, uint32_t rows);

// The drawing of the sheet being read.
struct Ssml_SsDrawing {
  Ssml_Translate_Context *translate;
  char16_t *partName;  // owned
  Ssml_DrawingSizeFn sizeCallback;
  Ssml_Translate_Context *sizeUserData;
  // The grid's rows and columns (null for a chart sheet) and the origin, in 16.16 inches.
  const CompactTable_RowColInfo *geometry;
  int32_t xOrigin;
  int32_t yOrigin;
  Ssml_PointerList anchors;       // Ssml_DrawingAnchor records, owned
  Ssml_PointerList anchorGroups;  // claimed: each lies in an unattached "Drawing" group
  // Claimed: the unattached "Drawing" groups, index for index, held until they are placed in the sheet (an
  // unattached object that nobody holds is the model's to purge, which a layout run may do at any time).
  Ssml_PointerList drawingGroups;
  Ssml_PointerList shapeParents;  // claimed: the group each anchor's shapes are built into
  uint32_t currentAnchor;
};

// The scratch of wsDr during the main pass: who builds, into which group, with which two rules (the leading
// fields of a DrawingML shape record, so that the shape handlers read them as the context of the shapes).
struct Ssml_GroupStyles {
  Edr *document;
  WenaxContext *engine;
  Edr_Object *target;
  Edr_StyleRule *attributeRule;
  Edr_StyleRule *inlineRule;
};

long Ssml_SsDrawing_initialise(Ssml_SsDrawing **drawing, Ssml_Translate_Context *translate, const char16_t *partName,
                               Ssml_DrawingSizeFn sizeCallback, Ssml_Translate_Context *userData);
long Ssml_SsDrawing_updateSize(Ssml_SsDrawing *drawing, const CompactTable_RowColInfo *geometry, int32_t xOrigin,
                               int32_t yOrigin);
// Stores the values, then places and sizes every anchored object; 0x8000 for an anchor without its record or
// group, 16 for a null drawing.
long Ssml_SsDrawing_process(Ssml_SsDrawing *drawing, const CompactTable_RowColInfo *geometry, int32_t xOrigin,
                            int32_t yOrigin);
// Frees the records, releases the groups still held, and frees the drawing; null is ignored.
void Ssml_SsDrawing_finalise(Ssml_SsDrawing *drawing);
// The box {x0, y0, x1, y1} of the anchor in the drawing's coordinates.
void Ssml_SsDrawing_anchorBox(const Ssml_SsDrawing *drawing, const Ssml_DrawingAnchor *anchor, int32_t box[4]);
// The DrawingML transform reader's call for a top-level shape: the current anchor's corner (isPosition) or
// size as the position pair of the property in the rule.
long Ssml_SsDrawing_setCurrentBoxEdr(Drml_Parser *frame, Edr_StyleRule *rule, int32_t property, int isPosition);

// Hands the inline and then the attribute rule to the target group where not empty, clearing each handed.
long Ssml_GroupStyles_set(Ssml_GroupStyles *styles);
// Replaces both rules with copies of the target group's (empty where it has none); on failure both go.
long Ssml_GroupStyles_get(Ssml_GroupStyles *styles);

// The parser tables of the drawing part's three passes; 8 for a null context or block (the anchor table
// always succeeds).
constexpr int64_t Ssml_DrawingSize_RowCount = 5;
constexpr int64_t Ssml_DrawingAnchor_RowCount = 10;
constexpr int64_t Ssml_DrawingSmartArt_RowCount = 4;
constexpr int64_t Ssml_Drawing_RowCount = 12;
long Ssml_Parser_Tables_drawingSize_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                           Ssml_Translate_Context *ctx);
long Ssml_Parser_Tables_drawingAnchor_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                             Ssml_Translate_Context *ctx);
long Ssml_Parser_Tables_drawingSmartArt_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                               Ssml_Translate_Context *ctx);
long Ssml_Parser_Tables_drawing_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                       Ssml_Translate_Context *ctx);
void Ssml_CharData_DrawingAnchor(Drml_Parser *frame, const char *text, int32_t length);

// The import's steps for a sheet's drawing: the size pass (with the SmartArt pass), and after the sheet is
// built the main pass with the positioning; whether the drawing holds built objects; their placing as the last
// children of the sheet's group.
long Ssml_SsDrawing_readSize(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *partName,
                             Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables);
long Ssml_SsDrawing_read(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *sheetPart,
                         Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables);
int Ssml_SsDrawing_hasObjects(Ssml_Translate_Context *ctx);
long Ssml_SsDrawing_place(Ssml_Translate_Context *ctx, Edr_Object *sheetGroup);
// What the sheet's drawing and legacy drawing keep, released at the sheet's end.
void Ssml_SsDrawing_sheetEnd(Ssml_Translate_Context *ctx);

// ---- Legacy VML drawings and comments ----------------------------------------------------------------------

// A shape of a worksheet's legacy drawing with its cell anchor: column and row, offsets in 16.16 inches.
struct Ssml_VmlObjPosition {
  Vml_Obj *object;
  int32_t leftColumn;
  int32_t leftOffset;
  int32_t topRow;
  int32_t topOffset;
  Ssml_VmlObjPosition *next;
};

constexpr int64_t Ssml_Vml_ScratchSize = 256;
constexpr int64_t Ssml_Vml_RowCount = 2;
constexpr int64_t Ssml_Comments_RowCount = 3;
long Ssml_Parser_Tables_vml_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                   Ssml_Translate_Context *ctx);
long Ssml_Parser_Tables_comments_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                        Ssml_Translate_Context *ctx);
void Ssml_Vml_Start(Drml_Parser *frame, const char **attributes);
void Ssml_Vml_End(Drml_Parser *frame);
void Ssml_Vml_charData(Drml_Parser *frame, const char *text, int32_t length);
// Places each recorded object at its cell (no page-margin origin); nothing for a null argument.
void Ssml_Vml_updateObjPositions(Ssml_VmlObjPosition *first, const CompactTable_RowColInfo *geometry);
void Ssml_Vml_destroyObjList(Ssml_Translate_Context *ctx);
void Ssml_Comments_commentStart(Drml_Parser *frame, const char **attributes);

// The import's steps for a legacy drawing: the part read into a new reader (a part that is not well-formed
// drops the reader and goes on), and its shapes drawn into a group made as the sheet group's first child.
long Ssml_Vml_read(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *partName,
                   Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables);
long Ssml_Vml_place(Ssml_Translate_Context *ctx, Edr_Object *sheetGroup);

// ---- Chart sheets -------------------------------------------------------------------------------------------

constexpr int64_t Ssml_Chartsheet_RowCount = 8;
// The fixed page of a chart sheet, 16.16 inches: 9.67 by 7.09.
constexpr int32_t Ssml_Chartsheet_PageWidth = 633733;
constexpr int32_t Ssml_Chartsheet_PageHeight = 464650;
// The origin of a chart sheet's drawing: left and top margins of 0.1 inch.
constexpr double Ssml_Chartsheet_Margin = 0.1;
long Ssml_Parser_Tables_chartsheet_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                          Ssml_Translate_Context *ctx);
long Ssml_Chartsheet_createSheet(Ssml_Translate_Context *ctx);
long Ssml_Chartsheet_addRule(Ssml_Translate_Context *ctx, Edr_Object **group);
// The chart sheet's section: its page group with the drawing and legacy drawing placed in it.
long Ssml_Chartsheet_section(Ssml_Translate_Context *ctx, int32_t index);
