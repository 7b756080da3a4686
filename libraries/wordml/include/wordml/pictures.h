// Legacy VML pictures, content controls, the page background and the saved XML of pictures, drawings,
// content-control properties and sections: the body handlers that feed the VML reader and keep what the
// word-processing writer puts back unchanged.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct DocumentMlContext;
struct Edr_StyleRule;
struct Wordml_Hooks;
struct XmlTree;

// The element's XML kept with the model: the given tree or a new one, attached by the top block (picture
// or drawing: its picture record; content control: the start tree for w:sdtPr, the end tree for
// w:sdtEndPr; else the innermost section's record), capturing what the element holds when capture is set,
// and the element itself started in it. On failure only a tree made here and not yet attached is freed.
long startOpaqueXmlTree(DocumentMlContext *context, XmlTree *tree, Drml_Parser *frame, const char **attributes,
                        int capture);
// Stops the capture and ends the root element of the tree kept with the top picture or drawing block's
// object, else with the innermost section's.
long endOpaqueXmlTree(DocumentMlContext *context, Drml_Parser *frame);

// w:pict and w:object: a picture block (group type 32) with its saved tree and a pending VML drawing, drawn
// into the group at the end; the group is placed when it has content.
void Document_pict(Drml_Parser *frame, const char **attributes);
void Document_pictEnd(Drml_Parser *frame);
// The VML elements, forwarded to the reader with the section rule, and w10:wrap and w10:anchorlock; each also
// goes into the saved tree of the picture being read.
void Document_vml(Drml_Parser *frame, const char **attributes);
void Document_word(Drml_Parser *frame, const char **attributes);
void Document_wordVmlEnd(Drml_Parser *frame, const char *qualifiedName);
void Document_vmlshapetypeEnd(Drml_Parser *frame);
void Document_vmlformulasEnd(Drml_Parser *frame);
void Document_vmlfEnd(Drml_Parser *frame);
void Document_vmlpathEnd(Drml_Parser *frame);
void Document_vmlstrokeEnd(Drml_Parser *frame);
void Document_vmlfillEnd(Drml_Parser *frame);
void Document_vmlrectEnd(Drml_Parser *frame);
void Document_vmltextboxEnd(Drml_Parser *frame);
void Document_vmlroundrectEnd(Drml_Parser *frame);
void Document_vmlovalEnd(Drml_Parser *frame);
void Document_vmlshapeEnd(Drml_Parser *frame);
void Document_vmlimagedataEnd(Drml_Parser *frame);
void Document_vmlimageEnd(Drml_Parser *frame);
void Document_vmlbackgroundEnd(Drml_Parser *frame);
void Document_vmlarcEnd(Drml_Parser *frame);
void Document_vmlcurveEnd(Drml_Parser *frame);
void Document_vmlgroupEnd(Drml_Parser *frame);
void Document_vmllineEnd(Drml_Parser *frame);
void Document_vmlpolylineEnd(Drml_Parser *frame);
void Document_vmlwrapEnd(Drml_Parser *frame);
void Document_vmlanchorlockEnd(Drml_Parser *frame);
// Style-sheet traversal: stops at the first rule whose simple selector is the section group type.
long Document_searchForSectionRule(Edr_StyleRule *rule, int *found, void *result);

// w:sdt: a content-control block (group type 41) around its content; under w:tc the table's paragraphs go
// into it. w:sdtPr and w:sdtEndPr: the start and end trees, captured whole.
void Document_sdt(Drml_Parser *frame, const char **attributes);
void Document_sdtEnd(Drml_Parser *frame);
void Document_sdtPr(Drml_Parser *frame, const char **attributes);
void Document_sdtPrEnd(Drml_Parser *frame);
// w:background: its colour on every section rule when the settings show background shapes.
void Document_background(Drml_Parser *frame, const char **attributes);

// The saved-tree operations, and the VML reader's.
void Wordml_Pictures_fillHooks(Wordml_Hooks *hooks);
void Wordml_Vml_fillHooks(Wordml_Hooks *hooks);
