// Hangul drawing objects in the model, shared by HWP and HWPX import: the object-properties record that the
// readers fill, the shape builder that turns a shape component into styles and a path, the container
// groups that carry an object's size, margins, wrapping and anchor, and the picture content of a binary
// item (linked and embedded rasters, metafiles, OLE objects with a metafile presentation) or of a package
// part, with the look-up and inflating of the items the compound file holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hangul/builder.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Hangul_BinData;
struct Ole_docFile;
struct Url;
struct Wasp_Path;

// Component ids: four characters, the first in the top byte.
constexpr uint32_t Hangul_ShapeId(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
constexpr uint32_t Hangul_Shape_Rectangle = Hangul_ShapeId("$rec");
constexpr uint32_t Hangul_Shape_Ellipse = Hangul_ShapeId("$ell");
constexpr uint32_t Hangul_Shape_Arc = Hangul_ShapeId("$arc");
constexpr uint32_t Hangul_Shape_Line = Hangul_ShapeId("$lin");
constexpr uint32_t Hangul_Shape_Polygon = Hangul_ShapeId("$pol");
constexpr uint32_t Hangul_Shape_Curve = Hangul_ShapeId("$cur");
constexpr uint32_t Hangul_Shape_Connector = Hangul_ShapeId("$col");
constexpr uint32_t Hangul_Shape_Picture = Hangul_ShapeId("$pic");
constexpr uint32_t Hangul_Shape_Ole = Hangul_ShapeId("$ole");
constexpr uint32_t Hangul_Shape_Container = Hangul_ShapeId("$con");
static_assert(Hangul_Shape_Rectangle == 0x24726563);

// The model document type of HWP import; the shape builder reads geometry from record bodies only there.
constexpr int32_t Hangul_DocType_Hwp = 329;

// The path resolution: 65,536 units to the inch, as the model's lengths.
constexpr int32_t Hangul_PathResolution = 65536;
// The radius of the circle arcs are drawn on, in path units, before they are fitted to the object.
constexpr int32_t Hangul_ArcRadius = 10800;
// The rounded rectangle's control distance as a fraction of its radius.
constexpr double Hangul_RoundKappa = 0.4477152502;
// The ellipse's Bezier constants, out of 2^24.
constexpr int64_t Hangul_EllipseNear = 3755707;
constexpr int64_t Hangul_EllipseFar = 13021509;
constexpr int64_t Hangul_EllipseHalf = 8388608;
// A line of exactly these end points stands for the object's diagonal; a connector coordinate of this value
// for the object's full width or height.
constexpr int32_t Hangul_FullSize = 100;

// Line attributes: the line style, arrow kinds and sizes.
constexpr uint32_t Hangul_Line_StyleMask = 0x3F;
constexpr uint32_t Hangul_Line_StartArrowShift = 10;
constexpr uint32_t Hangul_Line_EndArrowShift = 16;
constexpr uint32_t Hangul_Line_ArrowMask = 0x3F;
constexpr uint32_t Hangul_Line_StartSizeShift = 22;
constexpr uint32_t Hangul_Line_EndSizeShift = 26;
constexpr uint32_t Hangul_Line_SizeMask = 0xF;

// Arc kinds.
enum : uint8_t { Hangul_Arc_Open = 0, Hangul_Arc_Pie = 1, Hangul_Arc_Chord = 2 };

// The placement of an object, as the control header gives it.
struct Hangul_ObjectCommon {
  uint32_t ctrlId;
  uint32_t attributes;  // bit 0 inline; 3-4, 5-7, 8-9, 10-12 references and alignments; 13, 20; 15-17, 18-19
                        // size bases; 21-23 wrapping; 24-25 wrapping side
  int32_t verticalOffset;
  int32_t horizontalOffset;
  uint32_t width;  // Hangul units for an absolute basis, else hundredths of a percent of the basis
  uint32_t height;
  int32_t zOrder;
  int16_t outerMargins[4];  // left, right, top, bottom
  uint32_t instanceId;
  int32_t preventPageBreak;
  char16_t *description;  // owned
  uint32_t descriptionLength;
};

// One 2-by-3 matrix of a shape element as stored: x' = a·x + b·y + e, y' = c·x + d·y + f.
struct Hangul_Matrix {
  double a, b, e, c, d, f;
};
struct Hangul_MatrixPair {
  Hangul_Matrix scale;
  Hangul_Matrix rotation;
};

// The current shape component: its element and the transform combined from its matrices.
struct Hangul_ShapeComponent {
  int32_t yOffset;
  int32_t xOffset;
  uint32_t ctrlId;
  uint16_t groupLevel;
  uint16_t version;
  uint32_t initialWidth;
  uint32_t initialHeight;
  uint32_t currentWidth;
  uint32_t currentHeight;
  uint32_t flip;  // bit 0 horizontal, bit 1 vertical
  int16_t rotation;  // degrees
  int32_t rotationCentreX;
  int32_t rotationCentreY;
  uint16_t pairCount;
  Hangul_Matrix translation;
  Hangul_MatrixPair *pairs;  // owned
  int32_t transform[6];  // a, b, c, d in 16.16; e, f in 16.16 inches and not negative
  uint32_t extraOffsetY;  // added to y, Hangul units
  uint32_t extraOffsetX;  // added to x
};

struct Hangul_ShapeLine {
  uint8_t outline;
  uint16_t width;
  uint32_t colour;
  uint32_t attributes;  // bits 0-5 style, 10-15 and 16-21 arrow kinds, 22-25 and 26-29 arrow sizes
};

struct Hangul_ShapeFill {
  uint32_t kinds;  // bit 0 solid, bit 2 gradient
  uint32_t backgroundColour;
  uint32_t patternColour;
  uint32_t patternKind;
  uint8_t transparency;
  Hangul_Gradient gradient;  // owned arrays
};

struct Hangul_PictureProps {
  uint32_t borderColour;
  int32_t borderWidth;
  uint32_t borderAttributes;
  int32_t corners[8];
  int32_t crop[4];  // left, top, right, bottom
  uint16_t innerMargins[4];
  int8_t brightness;
  int8_t contrast;
  uint8_t effect;
  uint16_t binDataId;
  uint8_t borderTransparency;
  uint32_t instanceId;
  uint32_t effects;
  uint32_t storedWidth;
  uint32_t storedHeight;
};

struct Hangul_Point {
  int32_t x, y;
};

// One drawing object: its placement, the results the builder computes, the current shape component and the
// caption's placement. Zero-filled before use.
struct Hangul_ObjectProperties {
  // 1. Placement.
  Hangul_ObjectCommon common;
  // 2. Size and placement results, and what the picture rule reads.
  uint16_t innerMargins[4];  // left, right, top, bottom
  uint16_t binDataId;
  int32_t oleExtent[2];
  int32_t crop[4];  // left, top, right, bottom, written to the model unchanged
  int32_t actualWidth;   // 16.16 inches
  int32_t actualHeight;
  uint16_t rotation;  // degrees
  uint32_t effects;   // bit 0 greyscale
  uint32_t fillKinds;
  uint32_t fillColour;
  uint8_t fillTransparency;
  Hangul_Gradient fillGradient;  // not owned
  uint16_t flip;  // 1 horizontal, 2 vertical, 3 both
  int32_t originY;  // Hangul units
  int32_t originX;
  int32_t extraWidth;  // 16.16 inches
  int32_t extraHeight;
  // 3. The current shape component.
  uint32_t componentId;
  Hangul_ShapeComponent element;
  Hangul_ShapeLine line;
  Hangul_ShapeFill fill;
  uint8_t arcKind;
  Hangul_Point arcPoints[3];  // centre, first axis end, second axis end
  uint8_t curvature;          // percent
  Hangul_Point *points;       // owned
  uint32_t pointCount;
  Hangul_Point lineEnds[2];
  int32_t capLength;  // stored by the shape builder
  Hangul_PictureProps picture;
  // 4. Caption placement.
  uint32_t captionSpaceAbove;
  uint32_t captionSpaceLeft;
  int32_t captionLeftLength;
  int32_t captionRightLength;
  int32_t captionExtraHeight;
  int32_t captionBox[4];  // origin x, y, width, height
};

// ---- Shapes ---------------------------------------------------------------------------------------------

// The cap style keyword of an arrow kind, 0 for none (kind 0), and the size factors {length, width}.
uint16_t Hangul_Shape_capStyle(uint32_t kind);
void Hangul_Shape_capFactors(uint32_t size, int32_t *length, int32_t *width);
// The quadrant of an arc: the scale factors (16.16, ±W/10800 and ±H/10800) and offsets that fit the arc's
// circle to the object's box W by H.
struct Hangul_ArcQuadrant {
  int32_t sx, sy, ox, oy;
};
void getArcAngle(const Hangul_Point points[3], int32_t width, int32_t height, Hangul_ArcQuadrant *quadrant);
long addColorStyle(Edr *document, Edr_Object *group, int32_t property, uint32_t colour);
// Adds the styles of the record's current component to the container and appends its path; the body is the
// shape record's (HWP), the size its length. The path is handed out when asked (not claimed).
long Hangul_Shape_add(Edr *document, Edr_Object *container, Hangul_ObjectProperties *object, const uint8_t *body,
                      size_t size, Edr_Object **path);

// ---- Containers -----------------------------------------------------------------------------------------

// The actual size of an object (16.16 inches) by its bases; 27908 for a basis that cannot be computed.
long Hangul_Edr_getActualSize(const Hangul_PageDef *pageDef, Hangul_ObjectProperties *object);
// The anchors and offsets of an object, 16.16 inches.
struct Hangul_ObjectPosition {
  uint16_t horizontalAnchor, verticalAnchor;
  int32_t left, top;
};
void Hangul_Edr_getPosition(const Hangul_PageDef *pageDef, const Hangul_ObjectProperties *object,
                            Hangul_ObjectPosition *position);
// The wrapping mode, side and z-index of an object.
void Hangul_Edr_getWrapping(const Hangul_ObjectProperties *object, uint16_t *mode, uint16_t *side, int32_t *zIndex);

long Hangul_Edr_Object_createStyleRule(Edr *document, Edr_StyleSheet *sheet, int block, uint32_t *name);
long Hangul_Edr_GsoContainer_createStyleRule(Edr *document, Edr_Object *group, const Hangul_PageDef *pageDef,
                                             Edr_StyleSheet *sheet, Hangul_ObjectProperties *object, uint32_t *name);
long Hangul_Edr_ImageParent_createStyleRule(Edr *document, Edr_Object *group, const Hangul_PageDef *pageDef,
                                            Edr_StyleSheet *sheet, Hangul_ObjectProperties *object, uint32_t *name);
long Hangul_Edr_GsoGroup_createStyleRule(Edr *document, void *unused1, void *unused2, Edr_StyleSheet *sheet,
                                         Hangul_ObjectProperties *object, uint32_t *name);
long Hangul_Edr_Image_createStyleRule(Edr *document, const Hangul_PageDef *pageDef, Edr_StyleSheet *sheet,
                                      Edr_Object *group, uint32_t *name, Hangul_ObjectProperties *object);

// Each hands out the inner group, claimed.
long Hangul_Edr_addGsoContainer(Edr *document, Edr_Object *parent, const Hangul_PageDef *pageDef,
                                Edr_StyleSheet *sheet, Hangul_ObjectProperties *object, Edr_Object **container);
long Hangul_Edr_addImageParentContainer(Edr *document, Edr_Object *parent, const Hangul_PageDef *pageDef,
                                        Edr_StyleSheet *sheet, Hangul_ObjectProperties *object,
                                        Edr_Object **container);
long Hangul_Edr_addGsoGroup(Edr *document, Edr_Object *parent, const void *unused, Edr_StyleSheet *sheet,
                            Hangul_ObjectProperties *object, Edr_Object **group);
long Hangul_Edr_addShapeContainer(Edr *document, Edr_Object *parent, const Hangul_ShapeComponent *component,
                                  Edr_Object **group, int place);
long Hangul_Edr_addPositionedOrigins(Edr *document, Edr_Object *group, int32_t x, int32_t y);

// ---- Pictures -------------------------------------------------------------------------------------------

// A linked picture is opened only when it is a regular file inside the document's own directory, unless the
// model's setting for dependent URLs allows any place; a linked metafile is read up to the size limit; an
// item's bytes, stored or inflated, are read up to the limit.
constexpr const char *Hangul_MaxLinkedMetafileKey = "Hangul_MaxLinkedMetafileBytes";
constexpr uint32_t Hangul_DefaultMaxLinkedMetafile = 64u << 20;
constexpr const char *Hangul_MaxBinDataKey = "Hangul_MaxBinDataBytes";
constexpr uint32_t Hangul_DefaultMaxBinData = 256u << 20;

// The image layer's flags and resolution for the two kinds of picture object.
constexpr int32_t Hangul_Image_UrlFlags = 540;
constexpr int32_t Hangul_Image_FileFlags = 517;
constexpr int32_t Hangul_Image_Resolution = 96;
// The inflater's output buffer of the counting pass and the read block of both passes.
constexpr size_t Hangul_BinData_CountBuffer = 16384;
constexpr uint32_t Hangul_BinData_ReadBlock = 8192;
// Storage entries longer than this many characters after their last "." are refused.
constexpr uint32_t Hangul_BinData_MaxExtension = 24;

// The bytes of item id from the compound file's "BinData" storage, in a new block the caller frees with
// Pal_Mem_free. compressedByDefault is used for compression 0.
long Hangul_BinData_read(Ole_docFile *file, const Hangul_BinData *item, uint32_t compressedByDefault,
                         uint32_t limit, uint8_t **bytes, uint32_t *size);
// The limit of an item's bytes in force for the document.
uint32_t Hangul_BinData_limit(Edr *document);

long Hangul_Edr_Image_addPlaceholder(Edr *document, Edr_Object *group);
// A picture in the document's own package, by the URL of its part: a raster becomes an image-URL object, a
// metafile (format "wmf" or "emf") is read up to the item limit and played into the picture box. A missing or
// "about:" URL, a failed read and a failed play give the placeholder. The package is the document's own, so
// the checks of linked files do not apply.
long Hangul_Edr_Image_addPackageImage(Edr *document, Edr_Object *group, const Hangul_ObjectProperties *o,
                                      const char16_t *format, const Url *url);
long Hangul_Edr_Image_addImageData(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group,
                                   Hangul_ObjectProperties *object, const Hangul_BinData *item, Ole_docFile *file,
                                   uint32_t compressedByDefault);

// ---- HWP drawing objects and equations ------------------------------------------------------------------

struct Hangul_DocInfo;

// The control ids of a drawing object and an equation, as read little-endian from the control header.
constexpr uint32_t Hangul_Ctrl_Gso = 0x67736F20;       // "gso "
constexpr uint32_t Hangul_Ctrl_Equation = 0x65716564;  // "eqed"
// The line description's size, and the widths below the thinnest line drawn that are raised to it.
constexpr uint32_t Hangul_LineInfoSize = 13;
constexpr uint16_t Hangul_MinLineWidth = 33;
// The element's fixed part and the bytes of one matrix.
constexpr uint32_t Hangul_ElementFixedSize = 48;
constexpr uint32_t Hangul_MatrixSize = 48;
// Caption placement: a top or bottom caption box is half an inch high, and adds it as a length.
constexpr int32_t Hangul_CaptionHeight = 3600;
constexpr int32_t Hangul_CaptionHeightLength = 0x8000;

// The HWP readers: one drawing object or equation of a paragraph.
long Hangul_Image_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t level,
                        Hangul_DocInfo *info);
long Hangul_Equation_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t level,
                           Hangul_DocInfo *info);
// The control header's placement; 0x6D00 when the body is too short for it.
long Hangul_readObjectCommon(const uint8_t *body, uint32_t size, Hangul_ObjectProperties *object);
// A shape component into the record; the bytes it took in *used. 0x6D00 when the body is too short.
long getObjectProperties(const uint8_t *body, uint32_t size, Hangul_ObjectProperties *object, uint32_t depth,
                         uint32_t *used);
long readObjectElement(const uint8_t *element, uint32_t size, Hangul_ShapeComponent *component, uint32_t *used);
void Hangul_Shape_combineRenderingInfoMatrices(Hangul_ShapeComponent *component);
long readBorderLineInfo(const uint8_t *body, uint32_t size, Hangul_ShapeLine *line);
long readPictureProps(const uint8_t *body, uint32_t size, Hangul_PictureProps *picture);
// The extent of a picture's image: its stored dimension when both values are given, else the picture
// rectangle's, each side 0 falling back on the object's size.
void Hangul_Picture_getExtent(const Hangul_ObjectProperties *object, int64_t *width, int64_t *height);
// The crop fractions of a picture from its crop rectangle and sizes.
void Hangul_Picture_computeCrop(Hangul_ObjectProperties *object);
long addImage(Edr_Object *container, Hangul_DocInfo *info, Hangul_ObjectProperties *object);
long renderEquation(Edr *document, Edr_Object *group, const Hangul_ObjectProperties *object, const char *script,
                    int32_t fontSize, int32_t baseline);
void Hangul_Util_freeImageProperty(Hangul_ObjectProperties *object);
