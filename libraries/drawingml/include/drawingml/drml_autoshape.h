// The autoshape drawing context: what an importer hands the DrawingML drawer for one drawing of its own (the
// OOXML context, a node-tree parser with the importer's namespace prefixes, the style sheet, the group it
// draws into and the drawing's bounding box).
#pragma once

#include <cstdint>

#include "wasp/types.h"
#include "xml/nodemngr.h"

struct Edr_Object;
struct Edr_StyleSheet;
struct Ooxml_Context;

constexpr long Drawingml_AutoShape_Err_BadArgument = 32769;

struct Drawingml_AutoShape {
  Ooxml_Context *ooxmlContext;
  XMLParserData parserData;  // its own prefix table, the source's tag dictionaries
  Edr_StyleSheet *styleSheet;
  void *theme;
  Edr_Object *group;  // claimed, NULL until set
  BoundingBox *box;   // NULL until set
};

// A new context in *context: 1 on success; 0 on any failure or a NULL out pointer, context, source or group
// (nothing is left allocated). The source's namespace prefixes are copied.
int Drawingml_AutoShape_createContext(Drawingml_AutoShape **context, Ooxml_Context *ooxmlContext,
                                      const XMLParserData *source, Edr_StyleSheet *styleSheet, Edr_Object *group,
                                      void *theme);
// Frees the context with its parser data, box and group handle; NULL is ignored.
void Drawingml_AutoShape_destroyContext(Drawingml_AutoShape *context);
// Copies the box in, allocated on first use: 16 when either is NULL, 1 when out of memory.
long Drawingml_AutoShape_setBoundingBox(Drawingml_AutoShape *context, const BoundingBox *box);
// The group drawn into, claimed in place of the one before: 32769 when either is NULL.
long Drawingml_AutoShape_setEdrGroup(Drawingml_AutoShape *context, Edr_Object *group);
