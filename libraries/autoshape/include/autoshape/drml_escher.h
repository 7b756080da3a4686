// The DrawingML-to-Office-Art drawing builder: DrawingML shapes become Office Art shape records (type, flags,
// anchor, depth, property table and text record) of one drawing, which the Office Art emitter then draws into
// a document-model group with the machinery of binary drawings.
//
// Every operation acts on the most recently added shape (the current shape). Unless noted, operations answer
// 1 on success and 0 on failure (a NULL builder, no current shape, or no memory).
#pragma once

#include <cstddef>
#include <cstdint>

#include "wasp/types.h"

struct Drawingml_Theme;
struct Edr;
struct Edr_Object;
struct Edr_Style_Property;
struct Escher;
struct Escher_Drawing;
struct Escher_GradientDesc;
struct Escher_PropertyEntry;
struct Escher_Rect;
struct Escher_Shape;
struct Image;
struct NodeMngr_Node;
struct Ooxml_Context;

// The Office Art property ids the builder writes beyond those the Office Art layer names.
enum : uint32_t {
  Drawingml_Escher_Prop_textLeft = 129,
  Drawingml_Escher_Prop_textTop = 130,
  Drawingml_Escher_Prop_textRight = 131,
  Drawingml_Escher_Prop_textBottom = 132,
  Drawingml_Escher_Prop_wrapText = 133,
  Drawingml_Escher_Prop_fontScale = 134,
  Drawingml_Escher_Prop_textAnchor = 135,
  Drawingml_Escher_Prop_textFlow = 136,
  Drawingml_Escher_Prop_lineHeight = 140,
  Drawingml_Escher_Prop_pictureFill = 316,
  Drawingml_Escher_Prop_lineJoinStyle = 470,
  Drawingml_Escher_Prop_shapeFlags = 959,
  // The colour of the shape style's font reference, read only by the text boxes.
  Drawingml_Escher_Prop_fontRefColor = 1999,
};
// The largest property id a shape carries.
constexpr uint32_t Drawingml_Escher_MaxPropertyId = 1999;
// WrapText's value for text that does not wrap.
constexpr uint32_t Drawingml_Escher_NoWrap = 122;
// The fill and line flag words (properties 447 and 511).
constexpr uint32_t Drawingml_Escher_Filled = 0x100010;
constexpr uint32_t Drawingml_Escher_NotFilled = 0x100000;
constexpr uint32_t Drawingml_Escher_LineOn = 0x80008;
constexpr uint32_t Drawingml_Escher_LineOff = 0x80000;
// The shape type of groups and freeforms (no preset).
constexpr uint32_t Drawingml_Escher_NoPreset = 187;
// The kind of the text record a shape carries in its client-textbox slot.
constexpr int32_t Drawingml_Escher_TextKind = 32;

// The text a shape's text box shows: a text body of the caller's tree (which must outlive the emission),
// the page number for slide-number fields, three style atoms (the box group's type, style name and id; 0
// for none) and the theme. The shape owns the record; the node and the theme stay the caller's.
struct Drawingml_Escher_Text {
  int32_t kind;  // Drawingml_Escher_TextKind
  const NodeMngr_Node *body;
  int32_t pageNumber;
  uint32_t styles[3];
  const Drawingml_Theme *theme;
};

// A group frame: the child coordinate space of an open group, in EMU.
struct Drawingml_Escher_GroupFrame {
  int32_t x, y, width, height;
};

struct Drawingml_Escher {
  Ooxml_Context *info;  // the importer's document information
  // The reader record the emitter draws with: streams of kind none, the text-box callback, this builder
  // as the callbacks' user data and the DrawingML flag set. Its blip store is the picture table.
  Escher *reader;
  Escher_Drawing *drawing;
  Drawingml_Escher_GroupFrame *frames;  // the open group frames, innermost last
  int32_t frameCount;
  int32_t frameCapacity;
  // The picture URLs already read, in picture-table order (entry i has pib i + 1).
  char16_t **urls;
  int32_t urlCount;
  // The current freeform's path space.
  int32_t pathWidth, pathHeight;
};

// ---- The builder ----

// A builder for the document information (engine context, package, document, file type); 0 on failure, the
// partial builder freed.
int Drawingml_Escher_createDrawing(Drawingml_Escher **builder, Ooxml_Context *info);
// Pops every open group, destroys the drawing with its shapes, the pictures and the URLs, frees the builder
// and clears the caller's pointer; NULL is ignored.
void Drawingml_Escher_destroyDrawing(Drawingml_Escher **builder);
// Appends a zeroed shape whose depth is the number of open group frames.
int Drawingml_Escher_addShape(Drawingml_Escher *builder);
// The current shape, NULL without one.
Escher_Shape *Drawingml_Escher_currentShape(const Drawingml_Escher *builder);

// ---- Groups, anchors and transformations ----

// Marks the current shape as a group (type 187) and opens a frame for its children (child space, EMU).
int Drawingml_Escher_setGroupDimension(Drawingml_Escher *builder, int32_t x, int32_t y, int32_t width, int32_t height);
// Closes the innermost frame and clears the horizontal flip of the drawing's first shape.
int Drawingml_Escher_closeGroup(Drawingml_Escher *builder);
// The current shape's anchor from an EMU box: 16.16 inches outside groups, 16.16 fractions of the innermost
// frame inside one (taken from the box turned about its centre when the rotation lies in a 45-degree band
// that swaps the sides).
int Drawingml_Escher_setShapePosition(Drawingml_Escher *builder, int32_t x, int32_t y, int32_t width, int32_t height);
// Anchors a graphic frame inside its group and gives its box {x0, y0, x1, y1} in the parent group's anchor
// space (16.16 inches); nothing is written without a parent group or frame.
int Drawingml_setGraphicFramePosition(Drawingml_Escher *builder, int32_t x, int32_t y, int32_t width, int32_t height,
                                      BoundingBox *rectangle);
// Mirrors the current shape inside a horizontally flipped outer group.
int Drawingml_Escher_adjustGroupShapePosition(Drawingml_Escher *builder);
int Drawingml_Escher_setShapeType(Drawingml_Escher *builder, uint32_t preset);
// Flag bits 7 and 6 from flipV and flipH; a stored rotation r becomes r − 360° with both flips, else
// 360° − r when either is set.
int Drawingml_Escher_setShapeTransformation(Drawingml_Escher *builder, int flipV, int flipH);
// The preset's adjust guide of that name, for a shape that is not a group.
int Drawingml_Escher_setShapeAdjustment(Drawingml_Escher *builder, const char *guide, int32_t value);

// ---- Properties ----

// The table is kept sorted by id; an id already present has its value replaced.
int Drawingml_Escher_addShapeProperty(Drawingml_Escher *builder, uint32_t id, uint32_t value);
// A copy of a document-model colour property as the value.
int Drawingml_Escher_addShapeColor(Drawingml_Escher *builder, uint32_t id, const Edr_Style_Property *colour);
const Escher_PropertyEntry *Drawingml_Escher_getShapeProperty(const Drawingml_Escher *builder, uint32_t id);
// The fill of the parent group (a:grpFill) copied to the current shape.
int Drawingml_Escher_setGroupShapeColor(Drawingml_Escher *builder);

// ---- Gradients ----

// A DrawingML gradient on the current shape: shade preset, focus 100 and filled.
int Drawingml_Escher_Gradient_create(Drawingml_Escher *builder);
// A stop of RGBA colour (red in the low byte, alpha in the high) at a position in 1/1000 percent.
int Drawingml_Escher_Gradient_setStop(Drawingml_Escher *builder, uint32_t rgba, int32_t position);
// Linear by an angle in 60000ths of a degree.
int Drawingml_Escher_Gradient_setLinearFill(Drawingml_Escher *builder, int32_t angle);
int Drawingml_Escher_Gradient_setShapeFill(Drawingml_Escher *builder);
// Rectangle and circle paths with the fill-to insets in 1/1000 percent.
int Drawingml_Escher_Gradient_setRectFill(Drawingml_Escher *builder, int32_t bottom, int32_t top, int32_t left,
                                          int32_t right);
int Drawingml_Escher_Gradient_setRadialFill(Drawingml_Escher *builder, int32_t bottom, int32_t top, int32_t left,
                                            int32_t right);
// The description of the drawing's only shape's gradient (Escher_getGradient): 8 unless the drawing holds
// exactly one shape, 16 for a NULL argument.
long Drawingml_Escher_getGradient(Escher_GradientDesc **description, const Drawingml_Escher *builder);

// ---- Freeforms ----

// Starts a freeform in a w by h path space; fails when both are 0.
int Drawingml_Escher_FreeForm_setGeometry(Drawingml_Escher *builder, int32_t w, int32_t h);
int Drawingml_Escher_FreeForm_moveTo(Drawingml_Escher *builder, int32_t x, int32_t y);
int Drawingml_Escher_FreeForm_lineTo(Drawingml_Escher *builder, int32_t x, int32_t y);
int Drawingml_Escher_FreeForm_bezierTo(Drawingml_Escher *builder, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t x3, int32_t y3);
int Drawingml_Escher_FreeForm_close(Drawingml_Escher *builder);
int Drawingml_Escher_FreeForm_end(Drawingml_Escher *builder);

// ---- Text and pictures ----

// Attaches a text record to the current shape, replacing one it had: 0, 1 out of memory, 32769 without
// builder or shape.
long Drawingml_Escher_setShapeText(Drawingml_Escher *builder, const Drawingml_Theme *theme, int32_t pageNumber,
                                   const NodeMngr_Node *body, uint32_t style0, uint32_t style1, uint32_t style2);
// The picture of a package part as the current shape's pib: one the shape has is kept, a URL read before
// shares its picture, any other is read from the package and stored.
int Drawingml_Escher_setBlipFill(Drawingml_Escher *builder, const char16_t *url);
// Stores a decoded picture (or, for kind 4, data bytes of a size) in the picture table and points pib at it;
// the image and data are taken over, and freed on failure.
int Drawingml_Escher_setBlip(Drawingml_Escher *builder, Image *image, uint8_t *data, size_t size, int32_t kind);

// ---- Emission ----

// Draws the drawing's first shape (with its children) into the group when it is a connector, line, group
// or freeform, or has a positive extent, and resets the drawing either way. 0 for an empty drawing, else
// the emitter's or the text boxes' error.
long Drawingml_Escher_emitDrawing(Drawingml_Escher *builder, Edr *document, Edr_Object *group);
// Frees every shape's properties, text record and buffers and empties the shape list.
void Drawingml_Escher_resetDrawing(Drawingml_Escher *builder);

// The text box of an emitted shape, the emitter's shape callback (user data: the builder): a child group
// of the group holding the shape's text record's paragraphs, placed in the shape's rectangle (16.16
// inches) less its insets and turned by the text flow. 32769 for a group argument that is no group; 0 for a
// shape without text.
long DrawingML_AutoShape_text(void *builder, Edr_Object *group, Escher_Shape *shape, const Escher_Rect *rectangle,
                              int32_t rotation);
