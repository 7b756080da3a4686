// The PresentationML importer's entry: a PPTX, PPTM, PPSX or POTX package read into a presentation document
// (one slide group per slide under the document root, one master page of kind 2 per master and layout, the
// presentation style sheet with the slide size), and the error codes of the import.
#pragma once

#include <cstdint>

struct DocumentAgent;
struct Edr;
struct Edr_Object;
struct NodeMngr_Node;
struct Ooxml_Context;
struct Url;
struct WenaxContext;

constexpr long Ppml_Err_NoMemory = 1;
// The presentation part names no theme, or a slide list entry names no relationship of its part.
constexpr long Ppml_Err_NoRelationship = 19;
// A null argument, or a slide list entry without an id.
constexpr long Ppml_Err_BadArgument = 0x8103;

// The model document type of a presentation read from a package.
constexpr int32_t Ppml_DocType = 332;

// Fills the agent's page-translation and context-cleanup slots; 0x8103 when either argument is null.
long Presentationml_initialise(WenaxContext *context, DocumentAgent *agent);
void Presentationml_finalise(void);
// The whole import on the loading worker; 0 or the first error.
long Presentationml_translateDoc(Ooxml_Context *ooxml);

// The agent slots: the whole presentation is translated at once, so there are no pages to build later.
long Presentationml_Direct_translatePage(Edr *document, Edr_Object *section);
long Presentationml_Direct_cleanupContext(Edr *document);
long Presentationml_Direct_translateDoc(Ooxml_Context *ooxml);

// The save-as callback a presentation carries: the source package rewritten to the URL, encrypted when the
// document has a destination password. 16 for a missing argument.
long Ppml_Save_callback(WenaxContext *context, Edr *document, const Url *url);
// Gives each shape group of every slide its "SaveShapeIndex", "%d:%d": the slide's part number and the
// group's position among the shape elements of that part (0 for the shape tree itself). The slides' background
// groups get none. Run at the end of an import and after each save, which renumbers them for the package it
// wrote.
long Pptx_Save_Slide_assignIndexes(Edr *document, Edr_Object *root);
// Records on a shape group the element it came from, as "SaveShapeTag": "spTree", "grpSp", "sp", "cxnSp",
// "graphicFrame", "pic", "contentPart", "chartPic", or "other" for any other tag id. The DrawingML importer
// calls it for every shape group through its hooks, which start-up fills.
long Pptx_Save_Slide_setSaveShapeTag(Edr *document, Edr_Object *group, uint32_t tagId);

// Draws the legacy preview of an embedded object: the shapes of the VML drawing part whose id is spid, into a
// new untyped group made the last child of the object's shape group. A VML drawing or relationships part the
// package lacks draws nothing and gives 0; other failures of the read are returned.
long Ppml_OLE_OD_processOleObject(Ooxml_Context *ooxml, Edr_Object *shapeGroup, const char *spid,
                                  const char16_t *vmlPartName);
// The same for a parsed p:oleObj node with its "spid"; any other node, or one without "spid", gives 0 and
// makes nothing. The fourth argument is not read.
long Ppml_Ole_processObject(Ooxml_Context *ooxml, const NodeMngr_Node *node, Edr_Object *parentGroup, void *reserved,
                            const char16_t *vmlPartName);
