// ODF drawings in a text document: the drawing state of one import, graphic styles with their fill and line
// rules, named gradients and fill images, the geometry of shapes (view boxes, SVG and enhanced paths, named
// formulas and modifiers), EMU lengths, the anchoring tables of frames and the estimated height of text boxes.
#pragma once

#include <cstdint>

#include "drawingml/drml_records.h"
#include "ooxml/drml_parser.h"

struct Edr_StyleRule;
struct Edr_Object;
struct Url;
struct OdtInfo;
struct OdtTables;

// Fill kinds of draw:fill (0 unset).
enum OdtFillKind : int32_t {
  OdtFill_Unset = 0,
  OdtFill_None = 1,
  OdtFill_Solid = 2,
  OdtFill_Gradient = 3,
  OdtFill_Hatch = 4,
  OdtFill_Bitmap = 5,
};
// Stroke kinds of draw:stroke (0 unset).
enum OdtStrokeKind : int32_t {
  OdtStroke_Unset = 0,
  OdtStroke_None = 1,
  OdtStroke_Solid = 2,
  OdtStroke_Dash = 3,
};

// The set flags of a graphic style: which fields it gives.
enum OdtGraphicSet : uint32_t {
  OdtGraphicSet_MirrorH = 0x1,
  OdtGraphicSet_MirrorV = 0x4,
  OdtGraphicSet_HRelation = 0x8,
  OdtGraphicSet_VRelation = 0x10,
  OdtGraphicSet_HPosition = 0x20,
  OdtGraphicSet_VPosition = 0x40,
  OdtGraphicSet_WrapMode = 0x80,
  OdtGraphicSet_WrapSide = 0x100,
  OdtGraphicSet_RunThrough = 0x200,
  OdtGraphicSet_Background = 0x400,
  OdtGraphicSet_FillColour = 0x800,
  OdtGraphicSet_Opacity = 0x1000,
  OdtGraphicSet_Gradient = 0x2000,
  OdtGraphicSet_FillImage = 0x4000,
  OdtGraphicSet_StrokeColour = 0x8000,
  OdtGraphicSet_StrokeWidth = 0x10000,
  OdtGraphicSet_StrokeOpacity = 0x20000,
};

// Colours are 0xRRGGBB.
constexpr uint32_t OdtGraphic_DefaultFill = 0xcfe7f5;
constexpr uint32_t OdtGraphic_DefaultStroke = 0x808080;

struct OdtGraphicStyle {
  char *name;
  char *parentName;
  int32_t mirrorH;
  int32_t mirrorV;
  uint16_t hRelation;  // model values
  uint16_t vRelation;
  int32_t hPosition;  // 0 center, 1 inside, 2 left, 3 outside, 4 right
  int32_t vPosition;  // 0 bottom, 1 middle, 2 inside, 3 below, 4 top
  int32_t wrapMode;   // 0 run-through, 1 sided, 2 contour outside, 3 contour full, 4 none
  int32_t wrapSide;   // 0 parallel, 1 dynamic, 2 left, 3 right, 4 none given
  int32_t runThroughBackground;
  int32_t fillKind;
  uint32_t backgroundColour;
  uint32_t fillColour;
  int32_t fillOpacity;  // per cent
  char *gradientName;
  char *fillImageName;
  int32_t strokeKind;
  uint32_t strokeColour;
  int32_t strokeWidth;    // EMU
  int32_t strokeOpacity;  // per cent
  int32_t markerStart;
  int32_t markerStartWidth;  // EMU
  int32_t markerEnd;
  int32_t markerEndWidth;
  int32_t lineCap;   // 1 none, 2 round, 3 square, 4 butt
  int32_t lineJoin;  // 1 none, 2 round or middle, 3 bevel, 4 miter
  uint32_t set;
};

// draw:gradient and draw:fill-image.
struct OdtGradient {
  char *name;
  int32_t style;  // 1 linear, 2 square, 3 rectangular, 4 axial, 5 radial, 6 ellipsoid
  int32_t angle;  // degrees, stored turned
  uint32_t startColour;
  uint32_t endColour;
};
struct OdtFillImage {
  char *name;
  char *reference;
};

// One draw:equation of the current custom shape.
struct OdtFormula {
  char *name;
  char *formula;
  double value;
  int32_t evaluated;
};

template <typename T>
struct OdtList {
  T *items;
  int32_t count;
  int32_t capacity;
};

// The path reader's command letters with flags: A B C Q S T U V W.
constexpr int OdtDraw_CommandFlagCount = 9;

// The drawing state of one import, zero-filled at creation apart from the command flags.
struct XmlTree;

struct OdtDrawInfo {
  // For the whole document.
  OdtList<OdtGradient> gradients;
  OdtList<OdtFillImage> fillImages;
  OdtList<OdtGraphicStyle> styles;
  OdtGraphicStyle *currentStyle;  // index-free: the style being read is always the last one
  int32_t readingStyle;
  // For one frame.
  OdtGraphicStyle *resolved;
  char *frameStyleName;
  int32_t mirrorH;
  int32_t mirrorV;
  uint16_t hRelation;
  uint16_t vRelation;
  int32_t rotation[2];  // whole degrees, 16.16
  int32_t rotationCount;
  int32_t frameOpen;
  int32_t innerDrawing;
  int32_t textBox;
  int32_t makingTextBoxGroup;
  int32_t textBoxGroup;  // the frame element holds the text box's group shape
  int32_t countingHeight;
  int32_t textBoxHeight;  // EMU
  int32_t frameWidth;     // EMU
  int32_t frameHeight;
  int32_t frameX;
  int32_t frameY;
  Drml_PathCollector paths;
  Drml_GradientCollector gradient;
  OdtList<OdtFormula> formulas;
  OdtList<int32_t> modifiers;
  int32_t viewBox[4];  // origin x, origin y, width, height
  int32_t svgData;
  int32_t enhancedPath;
  char *deferredPath;
  int32_t commandFlags[OdtDraw_CommandFlagCount];
  // The open frame in the model: the element that opened it and the current shape's element, the drawing
  // block's group, the container (claimed) below it that carries the picture properties, the record of the
  // frame's parent element lent to the shape start as its shape context, and the anchor.
  Drml_Parser *frameElement;
  Drml_Parser *shapeElement;
  Edr_Object *drawingObject;
  XmlTree *frameTree;  // the open frame's source markup, recorded for saving back; NULL when not recorded
  Edr_Object *container;
  Drml_ShapeRecord *parentRecord;
  int32_t anchoring;  // 1 inline, 0 positioned, 2 not yet set
  uint32_t zIndex;
  uint32_t nameAtom;
  int32_t textBlock;  // the text box's paragraph container is on the block stack
  int32_t shapeCount;
  Url *packUri;
};

// Creation and release; NULL is ignored by the release. The frame reset frees what one frame holds and sets
// the command flags of C, Q, T and V again.
OdtDrawInfo *OdtDraw_createInfo(void);
void OdtDraw_destroyInfo(OdtDrawInfo *info);
void OdtDraw_resetFrame(OdtDrawInfo *info);

// ---- Lengths and anchoring ---------------------------------------------------------------------------------

// A decimal number followed by "cm" (× 360000) or "in" (× 914400) in EMU; any other unit, or a text shorter
// than three characters, is 0. Held to the 32-bit range.
int32_t OdtDraw_emu(const char *text);
// EMU to 16.16 inches, rounded.
int32_t OdtDraw_emuToLength(int64_t emu);
// The anchoring tables: alignments of the position codes, the wrap of a wrap mode and the side of a wrap side
// (model values, 0 for a code outside the table).
uint16_t Drawing_imageAnchorVAlignToStyle(int32_t code);
uint16_t Drawing_imageAnchorHAlignToStyle(int32_t code);
uint16_t Drawing_getTextWrapping(int32_t wrapMode, int32_t runThroughBackground);
uint16_t Drawing_getTextWrappingType(int32_t wrapSide);
// The height in EMU that a paragraph of n characters at size (half-points) adds to a text box width EMU wide.
// A paragraph without characters adds nothing; one whose size is 0 or whose characters per line come to 0
// adds one line of its size.
int32_t OdtDraw_textHeight(int32_t characters, int32_t size, int32_t width);

// ---- Graphic styles, fills and lines ------------------------------------------------------------------------

// The defaults of a new style (no texts).
void OdtGraphicStyle_initialise(OdtGraphicStyle *style);
// Reads the attributes of style:graphic-properties into the style.
void OdtGraphicStyle_read(OdtGraphicStyle *style, const char **attributes);
// The style resolution steps (target texts are replaced by fresh copies); 1 when memory runs out.
long copyGraphicStyle(const OdtGraphicStyle *source, OdtGraphicStyle *target);
long applyGraphicStyle(const OdtGraphicStyle *source, OdtGraphicStyle *target);
void destroyOdtGraphicStyle(OdtGraphicStyle *style);
void destroyOdtGradient(OdtGradient *gradient);
void destroyOdtFillImage(OdtFillImage *image);
// The first style, gradient or fill image of that name; NULL for none.
OdtGraphicStyle *OdtDraw_findStyle(OdtDrawInfo *info, const char *name);
OdtGradient *OdtDraw_findGradient(OdtDrawInfo *info, const char *name);
OdtFillImage *OdtDraw_findFillImage(OdtDrawInfo *info, const char *name);
// Adds a style with the attributes of style:style (nothing without style:name) and makes it the current one;
// 1 when memory runs out.
long OdtDraw_addGraphicStyle(OdtDrawInfo *info, const char **attributes);
// Adds a draw:gradient (kind 0) or draw:fill-image (kind 1) definition; 1 when memory runs out.
long OdtDraw_addFill(OdtDrawInfo *info, int kind, const char **attributes);
// The stored angle of a draw:angle text.
int32_t OdtDraw_gradientAngle(const char *text);
// Resolves the named style through its parent chain into info->resolved (a fresh one, or applied onto the
// one the frame has); 0 when no style has that name, 1 when memory runs out... as an error code in *err.
int OdtDraw_resolveStyle(OdtDrawInfo *info, const char *name, long *err);

// The fill kinds of elements that are not filled by default.
enum OdtShapeElement : int32_t {
  OdtShape_Other = 0,
  OdtShape_Frame = 1,    // draw:frame
  OdtShape_Unfilled = 2  // draw:line, draw:polyline, draw:path, draw:text-box
};
// Writes the solid and "none" fills of the style into the rule: 0, or the model's code. The gradient and
// bitmap fills need the parser and are written by OdtDraw_writeFill.
long OdtDraw_writeSolidFill(const OdtGraphicStyle *style, OdtShapeElement element, Edr_StyleRule *rule);
// Writes the line of the style; *noLine is set when the stroke is "none". 0 or the model's code.
long OdtDraw_writeLine(const OdtGraphicStyle *style, OdtShapeElement element, Edr_StyleRule *rule, int *noLine);
long setLineEndings(Edr_StyleRule *rule, int32_t arrowhead, int32_t widthProperty, int32_t lengthProperty,
                    int32_t arrowheadValue, int32_t widthEmu);
// Prepares the gradient collector for the rule from the named gradient: 1 when the gradient exists.
int OdtDraw_prepareGradient(OdtDrawInfo *info, const OdtGraphicStyle *style, Edr_StyleRule *rule, long *err);

// ---- Geometry ----------------------------------------------------------------------------------------------

// Every run of decimal digits of draw:modifiers becomes one modifier; 1 when memory runs out.
long OdtDraw_readModifiers(OdtDrawInfo *info, const char *text);
// A copy of SVG path data with a space before and after every letter and before every "-"; NULL when there is
// nothing to insert (or memory runs out: *err is then 1).
char *preformatPoints(const char *text, int64_t length, long *err);
// Appends a vertex; 1 when memory runs out.
long ptStart(OdtDrawInfo *info, int32_t x, int32_t y);
// The value of the named formula; 0 when there is none (found says whether there was).
double findFormulaRef(const OdtDrawInfo *info, const char *name, int *found);
// Evaluates a formula text into *value: 1 when a value resulted, 0 when it names a formula not in the list.
int parseEquation(const OdtDrawInfo *info, const char *text, double *value);
// Adds a formula and evaluates it; 1 when memory runs out.
long OdtDraw_addFormula(OdtDrawInfo *info, const char *name, const char *formula);
// Evaluates the open formulas pass after pass until a pass evaluates none.
void OdtDraw_evaluateOpenFormulas(OdtDrawInfo *info);

// The reading position of nextXandY.
struct OdtPathCursor {
  const char *text;
  const char *end;
  char command;  // the command in force, 0 before the first
  int stopped;   // a letter whose flag is 0 was met, or a reference to no formula
};
// Reads the next command letter (if any) and coordinate pair. Returns 0 at the end, 1 for a pair, 2 for a
// single value (H, V), 3 for a close without coordinates.
int nextXandY(const OdtDrawInfo *info, OdtPathCursor *cursor, double *x, double *y, char *letter);
// Reads the path into the path collector, scaled from the view box into width × height EMU. polygon closes the
// path. Returns 1 when a point was read, 0 when none, and *err is 1 when memory runs out. A path that names a
// formula while none is known is kept as the deferred path and nothing is read.
int parsePolyline(OdtDrawInfo *info, const char *viewBox, const char *path, int32_t width, int32_t height, int polygon,
                  long *err);
// Empties the path collector.
void OdtDraw_clearPath(OdtDrawInfo *info);

// ---- Fontwork ----------------------------------------------------------------------------------------------

// Fontwork text is measured at 8 pt (16.16 points).
constexpr int32_t OdtFontwork_MeasureSize = 0x80000;
// The font size (a 16.16 length in inches) that makes a paragraph measuring widest (16.16 inches at 8 pt) as
// wide as the frame (16.16 inches); 0 when either is 0 or less, so that such text keeps its size.
int32_t OdtDraw_fontworkSize(int32_t frameWidth, int64_t widest);
// The runs of the frame's text take the colour or the outline of the frame's style and, with
// draw:text-path-mode "shape", the size that fits the widest paragraph to the frame. 0 or the model's code.
long OdtDraw_fontwork(Drml_Parser *frame, OdtDrawInfo *info, const char **attributes);

// ---- Frames in the document --------------------------------------------------------------------------------

// The drawing state of the import (created with room for the styles before the styles part is read) and its
// release with everything it holds; 1 when memory runs out.
long OdtDraw_initOdtDrawInfo(OdtInfo *info);
void OdtDraw_finaliseOdtDrawInfo(OdtInfo *info);
// The drawing node: 12 rows in the drawing node's order; 8 for a missing argument.
constexpr int64_t Odt_DrawRowCount = 12;
long Odt_Parser_Tables_draw_create(OdtInfo *info, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                                   Drml_Parser_TableRow *end, const Ooxml_TagNameList *dictionaries,
                                   Drml_Parser_TableNode *documentNode, Drml_Parser_TableNode *skipNode);
// The row handlers.
void OdtDocument_frame(Drml_Parser *frame, const char **attributes);
void OdtDocument_frameEnd(Drml_Parser *frame);
void OdtDraw_frame(Drml_Parser *frame, const char **attributes);
void OdtDraw_frameEnd(Drml_Parser *frame);
void OdtDraw_text(Drml_Parser *frame, const char **attributes);
void OdtDraw_pEnd(Drml_Parser *frame);
// Adds the estimated height of the container's last paragraph, of the size in half-points, to the text box.
void OdtDraw_updateTextBoxHeight(Drml_Parser *frame, Edr_Object *container, int32_t size);
void OdtDraw_charData_t(Drml_Parser *frame, const char *text, int32_t length);
void textBoxStart(Drml_Parser *frame, const char **attributes);
void textBoxEnd(Drml_Parser *frame);
void enhancedGeometryStart(Drml_Parser *frame, const char **attributes);
void enhancedGeometryEnd(Drml_Parser *frame);
void equationStart(Drml_Parser *frame, const char **attributes);
// The styles part: graphic styles, their properties and the named fills.
long OdtGraphicPr_addStyle(Drml_Parser *frame, const char **attributes);
void OdtGraphicPr_Parse(Drml_Parser *frame, const char **attributes);
void OdtGraphicPr_endStyle(Drml_Parser *frame);
int OdtGraphicPr_parsingCurrentStyle(Drml_Parser *frame);
long OdtDraw_addFillStyle(Drml_Parser *frame, const char **attributes);
// The collectors lent to the DrawingML path-list and gradient ends.
Drml_PathCollector *OdtDraw_getPathLstParser(Drml_Parser *frame);
Drml_GradientCollector *OdtDraw_getGradientParser(Drml_Parser *frame);
