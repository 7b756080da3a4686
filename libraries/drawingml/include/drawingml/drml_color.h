// DrawingML colours: the colour-choice elements (srgbClr, sysClr, schemeClr, scrgbClr, hslClr, prstClr) with
// their transform children turned into the engine's colour property, either a concrete RGBA colour with the
// transforms applied at once or a theme colour index whose transforms wait until a theme resolves it. Three
// forms share the rules: the callbacks of the clr and clrTrans nodes of the DrawingML block, which fill the
// colour collector of the frame that holds the colour; the readers of node trees; and the look-ups of
// scheme colour names, preset colours and transform elements that the writers use too.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "ooxml/drml_parser.h"
#include "xml/nodemngr.h"

struct Drawingml_Theme;

// The transform numbers are the transform elements' local names in alphabetical order, as the style
// model's Edr_Style_ColorTransformKind numbers them; this one means "not a transform".
constexpr int32_t Drml_Color_NotATransform = 28;
constexpr int32_t Drml_Color_TransformCount = 28;

// The flag byte of the theme colour indexes made here.
constexpr uint8_t Drml_Color_IndexFlag = 255;

// Theme colour indexes of the scheme colour names (the 25-entry space of the colour property).
constexpr uint16_t Drml_Color_SchemeDk1 = 0;
constexpr uint16_t Drml_Color_SchemeAccent1 = 12;
constexpr uint16_t Drml_Color_SchemeTx1 = 22;
constexpr uint16_t Drml_Color_SchemePhClr = 24;

// A colour as the theme reader keeps it: its RGBA, the scheme colour it names (an owned copy, or NULL) and its
// transforms in document order (owned).
struct Drawingml_RawColor {
  Edr_Style_Color rgba;
  char *schemeName;
  Edr_Style_ColorTransform *transforms;
};

// Callbacks of the clr node. Each colour element stores into the colour collector of the frame above (of
// the one above that when the frame above is a:bgClr), replacing what the collector held, under the
// collector's property id. An element whose value is missing or unknown leaves the collector as it was and is
// skipped with its children; only running out of memory fails the parse.
void hslClrStart(Drml_Parser *frame, const char **attributes);
void prstClrStart(Drml_Parser *frame, const char **attributes);
void schemeClrStart(Drml_Parser *frame, const char **attributes);
void scrgbClrStart(Drml_Parser *frame, const char **attributes);
void srgbClrStart(Drml_Parser *frame, const char **attributes);
void sysClrStart(Drml_Parser *frame, const char **attributes);
// a:fontRef of a table style's text: the theme font of "idx" and a colour for the text rule of the
// table-style part two frames up.
void fontRefStart(Drml_Parser *frame, const char **attributes);
void fontRefEnd(Drml_Parser *frame);
// The catch-all of the clrTrans node: a transform element adds its transform to the colour being collected;
// any other element is passed over with its children.
void clrTransStart(Drml_Parser *frame, const char **attributes);

// Tree readers. node is the element that holds the colour element (a:solidFill, a:gs, a scheme slot ...).
// Sets *property to the colour of node's colour children (a later one replacing an earlier one) under the id,
// with value None when node has none. 32772 for a NULL property or node and for a:schemeClr without a theme,
// 0x8000 for a missing attribute or an unknown value, 1 when out of memory; on failure *property is None.
long Drawingml_Color_getColor(Edr_Style_Property *property, const NodeMngr_Node *node, int32_t propertyId,
                              const Drawingml_Theme *theme);
// The RGBA of a colour property: a theme colour index is resolved with the theme (black without one) and
// its transforms applied in order. 16 for a NULL argument, 8 for a property that is no colour, 32775 when the
// theme has no such colour (a placeholder colour never has one).
long Drawingml_Color_getColorFromProp(Edr_Style_Color *rgba, const Edr_Style_Property *property,
                                      const Drawingml_Theme *theme);
// Fills *raw (its previous contents are not freed) from node's colour children: the RGBA, or the name of a
// scheme colour, and the transforms. 16 for NULL arguments, 0x8000 for a missing or unknown value, 1 when out
// of memory; on failure *raw is left empty.
long Drawingml_Color_getRawColor(Drawingml_RawColor *raw, const NodeMngr_Node *node);
// Frees what *raw owns and empties it; NULL is ignored.
void Drawingml_Color_destroyRawColor(Drawingml_RawColor *raw);
// The transform number of a tag id, Drml_Color_NotATransform for any other element.
int32_t Drawingml_Color_getTransformOp(Ooxml_TagId tagId);

// Look-ups. Names compare without regard to case.
// 1 and the opaque colour when name is a preset colour, else 0 (the colour untouched).
int Drml_Color_find(const char *name, Edr_Style_Color *rgba);
// 1 and the theme colour index when name is a scheme colour name, else 0 with index 0.
int Drml_Color_getSchemeColorIndex(const char *name, uint16_t *index);
// The scheme colour name of a theme colour index, NULL when no name has it.
const char *Drml_Color_getSchemeColorName(uint16_t index);
// The tag id of transform number 0 to 27 (Ooxml_TagId_None for any other number).
Ooxml_TagId Drml_Color_getColorTransformTag(int32_t number);
