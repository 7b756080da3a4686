// The autoshape draw path: one or more autoshape drawing contexts (fed element by element by an importer)
// drawn into the document model through the drawing builder and the Office Art emitter, with tables, OLE
// objects and charts of graphic frames handed to their own converters; and the conversion of a DrawingML
// shape's node tree into the Office Art properties of the builder's current shape.
#pragma once

#include <cstdint>

struct BoundingBox;
struct Drawingml_AutoShape;
struct Drawingml_Escher;
struct Drawingml_Theme;
struct NodeMngr_Node;
struct Ooxml_Context;

// The OLE road asks the resolver for "rId1", "rId2" ... at most this many times.
constexpr int32_t Drawingml_AutoShape_MaxOleIds = 1000;

// Draws the contexts (in inheritance order, first to last) into the first context's group: a group or
// locked canvas alone, else a graphic frame alone, else the first chart, else one shape that every complete
// context adds its properties to, with the last context's text. 0, 32769 without contexts, else the first
// failing step's error.
long Drawingml_AutoShape_draw(Drawingml_AutoShape *const *contexts, int32_t count);

// The list styles of the shape's text body (presentation and spreadsheet drawings) as rules under the
// shape's id, which becomes the context's style atom. 32769 for a NULL argument.
long DrawingML_AutoShape_preProcessText(Ooxml_Context *info, const Drawingml_Theme *theme,
                                        Drawingml_AutoShape *context);

// Converts start and every later node of its subtree into the builder's current shape; *next (when given)
// receives the first node after the subtree. Without a builder nothing is stored; pictures need the context.
void Drawingml_AutoShape_getShapeProperties(Drawingml_AutoShape *context, const NodeMngr_Node *start,
                                            Drawingml_Escher *builder, const NodeMngr_Node **next);
// A solid, pattern, background or no fill of a shape-property element (or of a background) as the fill
// colour and fill flags of the current shape.
void Drawingml_AutoShape_getFillColourValue(const NodeMngr_Node *fill, Drawingml_Escher *builder,
                                            const Drawingml_Theme *theme);
// The flips of an xfrm element onto the current shape.
void Drawingml_AutoShape_getShapeTransformation(const NodeMngr_Node *xfrm, Drawingml_Escher *builder);
// The offset and extent of an a:, xdr: or p:xfrm as {x, y, width, height}: a:chOff and a:chExt in child
// space; EMU when raw, else 16.16 inches. 1 when the extent was found, else 0.
int Drawingml_AutoShape_processXfrm(const NodeMngr_Node *xfrm, int32_t rectangle[4], int childSpace, int raw);
// The part path of a relationship id by the context's resolver, as a new string (Pal_Mem_free), or NULL.
char *Drawingml_AutoShape_getRidPath(const Drawingml_AutoShape *context, const char *rid);
