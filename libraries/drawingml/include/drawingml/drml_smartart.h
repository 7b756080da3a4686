// SmartArt diagrams: the callbacks of the dataModel node, which lead from a diagram's data part to its
// ready-made drawing part and record the diagram's layout type, and the separate SmartArt table block that
// the OOXML importers keep beside their DrawingML block.
#pragma once

#include "ooxml/drml_parser.h"

// dgm:dataModel (nothing), dsp:dataModelExt (reads the drawing part its relId names) and dgm:prSet (the
// layout type after "/layout/" in its loTypeId).
void Drml_dataModelStart(Drml_Parser *frame, const char **attributes);
void Drml_dataModelExtStart(Drml_Parser *frame, const char **attributes);
void Drml_prSetStart(Drml_Parser *frame, const char **attributes);

// Six nodes over the diagram parts' elements (colour definitions, data model, drawing, layout definition,
// style definition and drawing shape); no row has callbacks, and only dsp:sp leads to another node.
constexpr int Dgmml_Parser_Tables_RowCount = 72;
struct Dgmml_Parser_Tables {
  Drml_Parser_TableNode colourDefinitions;
  Drml_Parser_TableNode dataModel;
  Drml_Parser_TableNode drawing;
  Drml_Parser_TableNode layoutDefinition;
  Drml_Parser_TableNode styleDefinition;
  Drml_Parser_TableNode shape;
  Drml_Parser_TableRow rows[Dgmml_Parser_Tables_RowCount];
};

// NULL when memory runs out.
Dgmml_Parser_Tables *Dgmml_Parser_Tables_create(void);
// NULL is ignored.
void Dgmml_Parser_Tables_destroy(Dgmml_Parser_Tables *tables);
