// The autoshape drawing context: what an importer hands the DrawingML drawer for one drawing of its own (the
// OOXML context, a node-tree parser with the importer's namespace prefixes, the style sheet, the group it
// draws into and the drawing's bounding box).
#pragma once

#include <cstdint>

#include "pal/autoarray.h"
#include "wasp/types.h"
#include "xml/nodemngr.h"

struct Edr_Object;
struct Edr_StyleSheet;
struct Ooxml_Context;

constexpr long Drawingml_AutoShape_Err_BadArgument = 32769;
constexpr long Drawingml_AutoShape_Err_OutOfOrder = 32771;

// The file types a context's document information names.
constexpr int32_t Drawingml_AutoShape_Docx = 47;
constexpr int32_t Drawingml_AutoShape_Pptx = 51;
constexpr int32_t Drawingml_AutoShape_Xlsx = 57;

// Where a context is in its feeding.
enum Drawingml_AutoShape_State : int32_t {
  Drawingml_AutoShape_New = 0,
  Drawingml_AutoShape_Receiving = 1,
  Drawingml_AutoShape_Complete = 2,
};

// Handler 0: resolves a relationship id to a part path written into buffer (size bytes, terminated); non-zero
// when written. On 0, *needed gives the size to retry once with, or a negative size for an unknown id.
typedef int (*Drawingml_AutoShape_ResolveFn)(void *user, const char *rid, char *buffer, int32_t size,
                                             int32_t *needed);
// Handler 1: draws an OLE object: the first child of its a:graphicData into the group within the rectangle
// (given again as its two corners), with the name of its VML part; the result is the draw path's.
typedef long (*Drawingml_AutoShape_OleFn)(Ooxml_Context *info, const NodeMngr_Node *graphicData, Edr_Object *group,
                                          const BoundingBox *rectangle, const char16_t *vmlPart, Wasp_Point topLeft,
                                          Wasp_Point bottomRight);

struct Drawingml_AutoShape_Handler {
  void *function;  // a Drawingml_AutoShape_ResolveFn for index 0, a Drawingml_AutoShape_OleFn for index 1
  void *user;
};

struct Drawingml_AutoShape {
  Ooxml_Context *ooxmlContext;  // the document information; its mimeCode is the file type
  XMLParserData parserData;     // its own prefix table, the source's tag dictionaries
  Edr_StyleSheet *styleSheet;   // the caller's data, kept as given
  void *theme;
  Edr_Object *group;  // claimed, NULL until set
  BoundingBox *box;   // NULL until set
  uint32_t styleAtom;  // 0: none
  int32_t pageNumber;
  int32_t state;  // Drawingml_AutoShape_State
  Drawingml_AutoShape_Handler handlers[2];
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

// A context fed a p:sp with a "rect" preset geometry and marked complete: 0, 1 when it cannot be created,
// else the feeding's error (the context destroyed).
long Drawingml_AutoShape_createDefaultShape(Drawingml_AutoShape **context, Ooxml_Context *ooxmlContext,
                                            const XMLParserData *source, Edr_StyleSheet *styleSheet,
                                            Edr_Object *group);

// Feeding: one start element (qualified name as written, NULL-terminated pairs), one end element, character
// data. Each answers the parser's first error, which stays; 32769 without context; 32771 when the context
// is complete (start) or not receiving (end).
long Drawingml_AutoShape_addStartElement(Drawingml_AutoShape *context, const char *name, const char **attributes);
long Drawingml_AutoShape_addEndElement(Drawingml_AutoShape *context);
long Drawingml_AutoShape_addCharacterData(Drawingml_AutoShape *context, const char *text, int32_t length);
// From receiving to complete: 1; 0 in any other state.
int Drawingml_AutoShape_setDataComplete(Drawingml_AutoShape *context);
// The root node of the fed tree, NULL before any.
NodeMngr_Node *Drawingml_AutoShape_root(const Drawingml_AutoShape *context);

// Setters: 0 on success, 32769 for a NULL context or argument (a page number of 0).
long Drawingml_AutoShape_addTheme(Drawingml_AutoShape *context, void *theme);
long Drawingml_AutoShape_setPageNumber(Drawingml_AutoShape *context, int32_t number);
// Clears the style atom, then interns a non-empty name in the document's dictionary as the new one.
long Drawingml_AutoShape_setStyleId(Drawingml_AutoShape *context, const char *name);
// Moves the drawing to the rectangle {x0, y0, x1, y1} (16.16 inches): every collected transform, but those
// of (or inside) a spreadsheet-drawing group, gets the rectangle's origin and extent in EMU.
long Drawingml_AutoShape_setXfrm(Drawingml_AutoShape *context, const BoundingBox *rectangle);
// Handler 0 (relationship resolver) or 1 (OLE drawer); 32769 for another index or no context.
long Drawingml_AutoShape_registerServiceHandler(Drawingml_AutoShape *context, int32_t index, void *function,
                                                void *user);
// Destroys every context of the array (of Drawingml_AutoShape pointers) and empties it.
void Drawingml_AutoShape_destroyContextArray(AutoArray *contexts);
// The "uri" of the first a:graphicData found under the contexts' root nodes, or NULL.
const char *Drawingml_AutoShape_getDrawingType(Drawingml_AutoShape *const *contexts, int32_t count);
