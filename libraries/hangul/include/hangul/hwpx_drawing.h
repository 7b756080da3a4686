// HWPX drawing objects: the attribute readers that every drawing element table shares, the element states of
// shapes, containers, pictures, equations and charts, the tables of the container, equation, run switch and
// chart elements, and the run-level handlers that tie an object into its paragraph.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hangul/drawing.h"
#include "hangul/hwpx.h"

struct BoundingBox;
struct Edr_StyleSheet;
struct Hpf_Manifest;
struct Url;

// The element state of a shape, container or chart.
struct HwpxShapeFrame {
  HwpML_Paragraph *owner;
  Edr_Object *group;  // a container's shape group, which receives its objects (claimed)
  Hangul_ObjectProperties object;
  int32_t groupLevel;
  Edr_Object *shapeText;   // the paragraphs of the object's text, unattached (claimed)
  Edr_Object *positioned;  // a container's positioned group (claimed)
  char16_t *chartPart;     // a chart's part name, "/" and its reference (owned)
  uint32_t coloursRead;    // of the gradation being read
  uint32_t textList[2];    // the list attributes of the shape's text in the second word: bits 5-6 alignment
};

// The state of a shape's text element: the shape it belongs to.
struct HwpxDrawTextState {
  HwpxShapeFrame *frame;
};

// The element state of a picture: the record, then the binary item it shows.
struct HwpxPictureState {
  Hangul_ObjectProperties object;
  char16_t *binaryItem;  // owned
};

// Where a picture's image is: the format its media type names and its URL in the package.
struct HwpML_ImagePathInfo {
  void *reserved0;
  char16_t *format;  // the text after the media type's last '/', or null (owned)
  void *reserved1;   // freed on destruction when set
  void *reserved2;   // freed on destruction when set
  Url *url;          // the item's part in the package, or "about:blank" without an item (owned)
};

// The path information of a binary item of the manifest: 0, 1 out of memory or for a path the URL cannot
// take, or the error of the package URL.
long HwpML_Common_createImagePathInfo(Hpf_Manifest *manifest, const char16_t *binaryItemIDRef,
                                      HwpML_ImagePathInfo **info);
// Destroys the information and clears the pointer; a null pointer is accepted.
void HwpML_Common_destroyImagePathInfo(HwpML_ImagePathInfo **info);
// The picture of a record in a new shape group of the parent: its crop, its image style and the image of the
// package URL. On failure the picture's group receives the placeholder and the error is returned.
long HwpML_Common_createPicture(Hwpx_Context *context, Edr_Object *parentGroup, Edr_StyleSheet *sheet,
                                Hangul_ObjectProperties *o, const HwpML_ImagePathInfo *info);
// The image extent and the crop of a picture record: the clip is scaled to the picture's size and the crop
// fractions (16.16 of the whole image) are set; nothing when the picture shows the whole image.
void HwpML_Common_computePictureCrop(Hangul_ObjectProperties *o);
// The picture's image element: its binary item reference. 40960 without a picture above it.
void imgStart(HwpML_ParserFrame *frame, const char **attributes);
// A picture's inner margins, read into the object and into its picture properties, which the picture
// builder copies.
long HwpML_Common_readPictureInMargin(Hangul_ObjectProperties *o, const char **attributes);

// The element state of an equation: the record, then what its script needs.
struct HwpxEquationState {
  Hangul_ObjectProperties object;
  int32_t scriptFlag;  // 1 inside the script element
  int32_t baseUnit;
  int32_t baseLine;
  char *script;  // UTF-8, NUL-terminated (owned)
  uint32_t scriptLength;
  uint32_t scriptCapacity;
};

// The attribute readers: 0, 40960 without record or attributes, 1 out of memory.
long HwpML_Common_readObjPosition(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjSize(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjOffset(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjOrgSize(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjCurSize(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjFill(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjRotationInfo(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjRenderingInfo(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjTransMatrix(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjScaleMatrix(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjRotationMatrix(Hangul_ObjectProperties *o, const char **attributes);
long setRenderElements(const char **attributes, Hangul_Matrix *matrix);
long HwpML_Common_readObjPoint(Hangul_ObjectProperties *o, const char **attributes, uint32_t index);
long HwpML_Common_readObjImgClip(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjImgDim(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjInMargin(Hangul_ObjectProperties *o, const char **attributes);
long HwpML_Common_readObjOutMargin(Hangul_ObjectProperties *o, const char **attributes);
// Left and right in a first pass, top and bottom in a second one when both of theirs are given.
long getXYWZ(const char **attributes, int32_t *left, int32_t *right, int32_t *top, int32_t *bottom);
// The common component attributes; extra (a shape's frame) also takes the group level and corner ratio.
long HwpML_Common_readShapeComponentAttrs(Hangul_ObjectProperties *o, HwpxShapeFrame *extra,
                                          const char **attributes);

// Text-box-table operations of a frame; no handler calls them.
long HwpML_Common_createTextbox(HwpxShapeFrame *frame, const void *textObject);
void HwpML_Common_releaseTextbox(HwpxShapeFrame *frame);
long HwpML_Common_updateTextboxStyles(HwpxShapeFrame *frame);

// The size a zero width or height takes from the initial size and a 16.16 scale, saturated; a zero scale
// keeps the initial size.
uint32_t HwpML_Common_sizeFromScale(uint32_t initial, int32_t scale);
// A model length (16.16 inches) in HWPUNIT, truncated toward zero.
int32_t HwpML_Common_lengthToUnits(int32_t length);

// The shapes' readers. The short line form (rectangle, ellipse, arc) keeps colour, width and style; the long
// one also the end cap and the arrows with their fill folded in.
void HwpML_Common_readLineShape(Hangul_ShapeLine *line, const char **attributes, int longForm);
// Appends a point to a polygon's or curve's list, grown by 16; the list stops at 65,535 points. 1 and no list
// when it cannot grow.
constexpr uint32_t HwpML_PointGrowth = 16;
constexpr uint32_t HwpML_MaxPoints = 65535;
long HwpML_Common_appendPoint(Hangul_ObjectProperties *o, int32_t x, int32_t y);
// The room of a point list.
uint32_t HwpML_Common_pointCapacity(const Hangul_ObjectProperties *o);
// The gradation's stops once its colours are read: {0, 65535} under three colours, else spread evenly; without
// colours the two default colours and a count of 0.
long HwpML_Common_finishGradation(Hangul_Gradient *g);

// The text box over a shape that holds the shape's text, made in the shape's group; nothing without text.
long HwpML_Common_attachShapeText(Edr *document, Edr_Object *shape, HwpxShapeFrame *frame);

// Releases a frame's records, lists and handles, and those of its children.
void freeShapeChildren(Edr *document, HwpxShapeFrame *frame);

// The chart converter: builds the chart of a part into a group. Until one is set, charts add nothing.
typedef long (*Hwpx_ChartFn)(Hwpx_Context *context, const char16_t *partName, Edr *document, Edr_Object *group,
                             const BoundingBox *box);
void Hwpx_setChartConverter(Hwpx_ChartFn fn);

// The run's drawing rows, written from next on; the position after them.
constexpr uint32_t HwpML_RunDrawingRows = 10;
HwpML_Parser_TableRow *HwpML_Parser_Tables_runDrawing_rows(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
// The thirteen rows every drawing table but the chart's begins with, written from next on; their count.
size_t HwpML_Common_writeCommonRows(HwpML_Parser_TableRow *next);
// The nodes' builders.
HwpML_Parser_TableRow *HwpML_Parser_Tables_rect_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_drawText_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_pic_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_ellipse_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_line_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_polygon_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_curve_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_equation_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_container_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_runSwitch_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_chart_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
