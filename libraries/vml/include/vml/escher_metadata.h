// The 187 DrawingML preset shapes in compiled form: their programs run for a size and adjust values into
// model paths, their adjust values for Office Art shapes, their names and adjust-guide properties, and the
// text rectangles of Office Art shape types.
//
// A preset index is the position of a preset's name among the 187 names sorted without regard to case
// (accentBorderCallout1 0 to wedgeRoundRectCallout 186); 187 means none.
#pragma once

#include <cstdint>

struct Escher;
struct Escher_Shape;
struct Edr;
struct Edr_Object;
struct Edr_Style_Property;
struct Edr_Style_Gradient;

constexpr int32_t Escher_Metadata_PresetCount = 187;
// What name2propId answers for a name that is no adjust guide of the preset.
constexpr int32_t Escher_Metadata_NoProperty = 2000;

// The preset names in lower camel case in preset-index order, the table the DrawingML name look-ups search.
extern const char *const Escher_Metadata_shapeTypes[Escher_Metadata_PresetCount];

// Runs the preset's program and adds its paths with their style objects to the group. With the reader's
// DrawingML flag the shape type is the preset index and adjust i is the shape's property adjustValue + i;
// otherwise the Office Art type is mapped to its preset and its adjusts converted by type. Width and height
// are 16.16 inches; a negative width mirrors x, a negative height keeps y as the program computes it
// (downward), a positive one turns it upward. The stroke, gradient and fill may each be null. textRect, when
// given, receives the preset's text rectangle {left, top, right, bottom}. A type without a preset draws
// nothing and gives 0; otherwise 0, 1 (memory), 8 (an arc without a current point) or the first error of the
// model, the arrowheads or the dashes.
long Escher_Metadata_createShape(Escher *reader, const Escher_Shape *shape, Edr *document, Edr_Object *group,
                                 int32_t width, int32_t height, int32_t startArrowLength, int32_t endArrowLength,
                                 const Edr_Style_Property *stroke, const Edr_Style_Gradient *gradient,
                                 const Edr_Style_Property *fill, int32_t *textRect);

// The first min(count, adjust count) effective adjust values of an Office Art shape in DrawingML units (its
// own properties converted by type, else the preset defaults for the size); a type without a preset leaves
// the array as it is. Always 0.
long Escher_Metadata_getShapeAdjust(const Escher_Shape *shape, int32_t width, int32_t height, double *values,
                                    int32_t count);

// The Office Art property that holds the preset's adjust guide of that name: adjustValue (327) plus the
// name's position in the preset's list, or 2000 for a null or unknown name or preset.
int32_t Escher_Metadata_name2propId(int32_t preset, const char *name);

// 0 when the name is one of the preset names ("RoundRect", "roundRect"), compared without case; else 19.
long Escher_Metadata_shapeValidateType(const char *name);

// The capitalised name of the preset, or "Invalid shape type".
const char *Escher_Metadata_shapeName(int32_t preset);

// The preset whose text rectangle an Office Art shape type takes, or -1 for its whole box.
int32_t Escher_getMLObject(int32_t shapeType);

// The text rectangle of the type's preset for width by height (any unit) and the preset's adjust values (at
// least eight, in DrawingML units) as {top, left, bottom, right}. Always 0.
long Escher_getPathTextRect(int32_t shapeType, const double *adjusts, double *result, double width, double height);

// The text rectangle of preset index `preset` (any other index: the whole box) as {top, left, bottom, right}.
void GetPathTextRect(int32_t preset, const double *adjusts, double *result, double width, double height);
