// What the DrawingML handlers reach of their neighbours that stand above them or are not built yet: the
// drawing model's queries of slides, masters and placeholders, the presentation importer's save records and private
// data, the spreadsheet importer's cell-anchor box and the OpenDocument importer's collectors. One table, installed by
// those neighbours at start-up; every entry may be absent, and an absent entry does nothing and answers
// "none" (no object, no master, no part name, no collector), so that DrawingML never depends on an importer.
#pragma once

#include <cstdint>

struct Drml_Parser;
struct Drml_GradientCollector;
struct Drml_PathCollector;
struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct NodeMngr_Node;
struct Ooxml_Context;

struct Drawingml_Hooks {
  // The drawing model's queries; every object handed back is claimed, and the caller releases it.
  // The placeholder of the layout or master that the placeholder shape inherits from; NULL for none.
  long (*parentPlaceholder)(Edr *document, Edr_Object *shape, Edr_Object **placeholder);
  // The object itself or its nearest ancestor that is a drawing group (a slide) of the registry; NULL for none.
  Edr_Object *(*groupGetDrawing)(Edr *document, Edr_Object *object);
  Edr_Object *(*groupGetSlide)(Edr *document, Edr_Object *object);
  // The master slide named first on the drawing; NULL for none.
  long (*masterSlideFromDrawing)(Edr *document, Edr_Object *drawing, Edr_Object **master);
  // A new copy of the object's package part name (its "part" attribute); NULL for none.
  long (*getPartName)(Edr *document, Edr_Object *object, char16_t **partName);

  // The presentation importer and writer.
  // Records on the shape group which element kind (the tag id) it came from.
  long (*setSaveShapeTag)(Edr *document, Edr_Object *group, uint32_t tagId);
  // Attach the writer's private data to a slide shape (with its shape id text) and to a paragraph.
  long (*attachSpPrivData)(Edr *document, Edr_Object *group, const char16_t *shapeId);
  long (*attachParaPrivData)(Edr *document, Edr_Object *paragraph);
  // Prints a node subtree as XML with the given prefix for each namespace index (NULL where none) into a new
  // UTF-16 string, which the tree-based text reader keeps on its paragraph and run groups for the writer.
  // Absent, no markup is kept.
  long (*saveXmlToString)(const NodeMngr_Node *node, char16_t **text, Ooxml_Context *context,
                          const char *const *prefixes);
  // Draws the legacy picture of the embedded object whose VML shape id is given, from the VML drawing part.
  long (*processOleObject)(Ooxml_Context *context, Edr_Object *group, const char *vmlShapeId,
                           const char16_t *vmlPartName);

  // The spreadsheet importer: stores the cell-anchor box of the drawing being read (its origin when
  // isPosition is non-zero, else its extent) as the position-pair property in the rule.
  long (*setCurrentBoxEdr)(Drml_Parser *frame, Edr_StyleRule *rule, int32_t property, int isPosition);

  // The OpenDocument importer's collectors, used in place of the frame's own in ODT documents.
  Drml_GradientCollector *(*odtGradientParser)(Drml_Parser *frame);
  Drml_PathCollector *(*odtPathLstParser)(Drml_Parser *frame);
};

// Installs a copy of the table (NULL installs an empty one). Done at start-up, before any import runs.
void Drawingml_installHooks(const Drawingml_Hooks *hooks);
// The installed table, never NULL.
const Drawingml_Hooks *Drawingml_getHooks(void);
