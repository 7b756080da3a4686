// What the autoshape layer offers on its own: the preset index of a DrawingML preset name, and the Office Art
// gradient description of a shape-property element's a:gradFill, which chart conversion reads through its
// gradient slot.
#pragma once

#include <cstdint>

struct Drawingml_Escher;
struct Drawingml_Theme;
struct Escher_GradientDesc;
struct NodeMngr_Node;
struct Ooxml_Context;

// The preset index (0 to 186) of a preset name compared without regard to case, 187 when it is none.
int32_t Drawingml_checkShapeType(const char *name);

// The gradient of the a:gradFill child of a shape-property element (c:spPr, a:spPr, a:grpSpPr, xdr:spPr,
// xdr:grpSpPr, p:spPr, p:grpSpPr or p:bgPr) as a new description in *description: NULL with 0 when the
// element has no well-formed gradient, 16 for a NULL out pointer, document information or element, 1 when
// the builder cannot be made.
long Drawingml_Autoshape_getGradientFill(Escher_GradientDesc **description, Ooxml_Context *info,
                                         const NodeMngr_Node *element, const Drawingml_Theme *theme);

// The steps of a gradient fill on the builder's current shape: the stops of a:gsLst, then exactly one of
// a:lin and a:path. 1 when the fill was set, 0 when it is not well formed (which may leave part of it).
int Drawingml_Autoshape_setGradientFill(Drawingml_Escher *builder, const NodeMngr_Node *gradFill,
                                        const Drawingml_Theme *theme);

// Whether the element is one whose fills the shapes read: c:spPr, a:spPr, a:grpSpPr, xdr:spPr, xdr:grpSpPr,
// p:spPr, p:grpSpPr or p:bgPr.
bool Drawingml_Autoshape_isFillHolder(const NodeMngr_Node *element);
