// VML object records: the kinds, the record of one drawing element with its fill block, formula table and
// kind-specific part, the group record, the attribute and style parser, the number, length, colour and
// number-list readers, and the parsers of w10:wrap, x:ClientData and v:textbox.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style.h"

struct Edr;
struct Edr_Object;
struct Url;

// Kinds: the element's tag id in the VML namespace (index 34 in the top byte, the name's index below).
constexpr uint32_t Vml_Kind_Arc = 0x22000000;
constexpr uint32_t Vml_Kind_Background = 0x22000001;
constexpr uint32_t Vml_Kind_Curve = 0x22000002;
constexpr uint32_t Vml_Kind_F = 0x22000003;
constexpr uint32_t Vml_Kind_Fill = 0x22000004;
constexpr uint32_t Vml_Kind_Formulas = 0x22000005;
constexpr uint32_t Vml_Kind_Group = 0x22000006;
constexpr uint32_t Vml_Kind_Image = 0x22000007;
constexpr uint32_t Vml_Kind_ImageData = 0x22000008;
constexpr uint32_t Vml_Kind_Line = 0x22000009;
constexpr uint32_t Vml_Kind_Oval = 0x2200000A;
constexpr uint32_t Vml_Kind_Path = 0x2200000B;
constexpr uint32_t Vml_Kind_Polyline = 0x2200000C;
constexpr uint32_t Vml_Kind_Rect = 0x2200000D;
constexpr uint32_t Vml_Kind_RoundRect = 0x2200000E;
constexpr uint32_t Vml_Kind_Shape = 0x2200000F;
constexpr uint32_t Vml_Kind_ShapeType = 0x22000010;
constexpr uint32_t Vml_Kind_Stroke = 0x22000011;
constexpr uint32_t Vml_Kind_TextBox = 0x22000012;

// Unit codes of the length reader; None when no unit was written.
enum Vml_Unit : int32_t {
  Vml_Unit_None = 0,
  Vml_Unit_Pixel = 1,
  Vml_Unit_Pica = 2,
  Vml_Unit_Point = 3,
  Vml_Unit_Millimetre = 4,
  Vml_Unit_Centimetre = 5,
  Vml_Unit_Inch = 6,
};

// Flip values of the style's "flip".
enum Vml_Flip : int32_t { Vml_Flip_None = 0, Vml_Flip_X = 1, Vml_Flip_Y = 2, Vml_Flip_XY = 3, Vml_Flip_YX = 4 };

// Fill types and methods of v:fill.
enum Vml_FillType : int32_t {
  Vml_FillType_Solid = 0,
  Vml_FillType_Gradient = 1,
  Vml_FillType_GradientRadial = 2,
  Vml_FillType_Tile = 3,
  Vml_FillType_Pattern = 4,
  Vml_FillType_Frame = 5,
};

// One stop of a gradient colour list: a 16.16 position and a colour.
struct Vml_GradientStop {
  uint32_t position;
  Edr_Style_Color colour;
};

// The fill block: what v:fill gives an object; groups hand theirs to their children.
struct Vml_Fill {
  int32_t type;
  int32_t method;
  int32_t angle;  // 16.16 degrees
  Edr_Style_Color colour;
  Edr_Style_Color colour2;
  int32_t focus;   // whole percent
  int32_t focusX;  // 16.16 fraction of the box
  int32_t focusY;
  int32_t on;
  Vml_GradientStop *colours;
  int32_t colourCount;
};

// One shape formula: an operation, three arguments by kind and value, the memoised result.
struct Vml_Formula {
  int32_t operation;
  int32_t argKind[3];
  int32_t argValue[3];
  int32_t result;
  int32_t evaluated;
};

// Records in a formula table; v:f elements beyond it are dropped.
constexpr int32_t Vml_FormulaTableSize = 128;

struct Vml_Point {
  int32_t x;
  int32_t y;
};

struct Vml_Obj;

// The group record inside every group object: children in document order and the shape types it owns.
struct Vml_Group {
  int32_t childCount;
  int32_t shapeTypeCount;
  Vml_Obj **children;
  Vml_Obj **shapeTypes;
};

// The part of a shape or shape type: the "type" reference (shapes only), the path text, the adjust values
// (64-bit entries of which the low 32 bits are read) and the text-box rectangle text.
struct Vml_ShapeData {
  char *typeReference;
  char *path;
  int64_t *adjust;
  int32_t adjustCount;
  char *textboxRect;
};

// One drawing element. Lengths are 16.16 inches, angles 16.16 degrees, position and wrapping keywords the
// style model's value words.
struct Vml_Obj {
  uint32_t kind;
  char *id;
  char *spid;
  int32_t defaultUnit;
  int32_t left, top, width, height;
  int32_t marginBottom, marginLeft, marginRight, marginTop;
  int32_t wrapDistanceBottom, wrapDistanceLeft, wrapDistanceRight, wrapDistanceTop;
  int32_t rotation;
  int32_t zIndex;
  int32_t flip;
  int32_t hidden;
  int32_t position;
  int32_t horizontalRelative;
  int32_t verticalRelative;
  int32_t horizontalAlignment;
  int32_t verticalAlignment;
  int32_t wrapType;
  int32_t wrapSide;
  int32_t textAnchor;
  int32_t coordOriginX, coordOriginY;
  int32_t coordWidth, coordHeight;
  int32_t opacity;
  int32_t stroked;
  Edr_Style_Color strokeColour;
  int32_t strokeWeight;
  int32_t filled;
  Edr_Style_Color fillColour;
  // The stroke block: what a group hands its children along with the fill block.
  int32_t joinStyle;
  int32_t startArrow, endArrow;
  int32_t startArrowLength, endArrowLength;
  int32_t startArrowWidth, endArrowWidth;
  int32_t startCapLength, endCapLength;
  Vml_Fill fill;
  Url *fillPicture;
  Vml_Formula *formulas;
  int32_t formulaCount;
  char *imageSource;
  char *imageRelId;
  int32_t gain, blackLevel;
  Edr_Object *textboxContent;
  Edr_Object *textGroup;
  int32_t insetLeft, insetTop, insetRight, insetBottom;
  int32_t layoutFlow;
  int32_t bottomToTop;
  union {
    struct {
      int32_t startAngle;
      int32_t endAngle;
    } arc;
    struct {
      Vml_Point from, control1, control2, to;
    } curve;
    struct {
      Vml_Point from, to;
    } line;
    struct {
      int32_t *points;
      int32_t count;
    } polyline;
    int32_t arcSize;
    Vml_Group group;
    Vml_ShapeData shape;  // shapes and shape types
  } u;
};

// Allocates a record of the kind with its initial values; 1 when out of memory.
long Vml_Obj_create(uint32_t kind, Vml_Obj **out);
// Frees a record and all it owns (a group's children and shape types too), releasing its two group handles
// through the document; NULL is ignored.
void Vml_Obj_cleanup(Edr *document, Vml_Obj *object);
// Fills the record from its element's NULL-terminated UTF-8 name/value pairs. parent is the enclosing
// object (NULL for none), root the group holding the shape types, prefixes the part's 35 namespace
// prefixes. 0, or 1 when out of memory.
long Vml_Obj_parseAtts(Vml_Obj *object, const Vml_Obj *parent, const Vml_Obj *root, const char **attributes,
                       char *const *prefixes);
// Stores x as margin left and y as margin top; NULL is ignored.
void Vml_updateObjPosition(Vml_Obj *object, int32_t x, int32_t y);
// w10:wrap, x:ClientData and v:textbox on the object; NULL arguments are ignored.
void Vml_parseTextWrapping(Vml_Obj *object, const char **attributes);
void Vml_parseClientData(Vml_Obj *object, const char **attributes);
void Vml_parseTextBox(Vml_Obj *object, const char **attributes);

// The group record. Appends keep insertion order; 1 when out of memory.
long Vml_Group_addChild(Vml_Group *group, Vml_Obj *child);
long Vml_Group_addShapeType(Vml_Group *group, Vml_Obj *shapeType);
// The first shape type whose id equals name exactly, or NULL.
Vml_Obj *Vml_Group_getShapeType(const Vml_Group *group, const char *name);
// Frees every child and shape type and both lists.
void Vml_Group_cleanup(Edr *document, Vml_Group *group);
// Frees the children only and empties the child list.
void Vml_Group_releaseChild(Edr *document, Vml_Group *group);

// The value of an attribute by exact name (the first match), NULL when absent or without a value.
const char *Vml_getAttribute(const char **attributes, const char *name);
// A boolean attribute value: false only for "f" and "false" in any case.
int Vml_isTrue(const char *value);

// A length of at most length bytes as 16.16: inches, or the bare number when unit receives 0. A NULL text
// gives 0 with unit 0.
int32_t getLength(const char *text, size_t length, int32_t *unit);
// The integer part of a number (truncated), where it ends and its fraction times 65,536.
int32_t getNumFromString(const char *text, const char **end, int32_t *fraction);
// A number as 16.16 degrees; followed by "fd" it is taken unchanged.
int32_t getDegree(const char *text);
// Two numbers separated by a comma: plain integers in a coordinate group, else lengths. The second is left
// unchanged when there is no comma; unit is the first number's unit, else the second's.
void getPoint(const char *text, int inGroup, int32_t *unit, Vml_Point *point);

// Applies a colour value to the colour, which holds the base for the forms that start with "fill".
void parseST_ColorType(const char *text, Edr_Style_Color *colour);

// A number list with "@n" formula references resolved against the object (0 without one). end, when not
// NULL, receives where reading stopped. 1 when out of memory, with list NULL and count 0.
long Vml_parseNumbersList(Vml_Obj *object, const char *text, const char **end, int64_t **list, int32_t *count);
// Adjust value index of a shape or shape type; 0 when there is none.
int32_t Vml_getAdjValue(const Vml_Obj *object, int32_t index);
