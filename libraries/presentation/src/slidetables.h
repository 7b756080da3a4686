// The handlers of the section tables and their builders, shared by the section translation and its tests.
#pragma once

#include "presentation/ppml_translate.h"

void sldStart(Drml_Parser *frame, const char **attributes);
void cSldStart(Drml_Parser *frame, const char **attributes);
void cSldEnd(Drml_Parser *frame);
void clrMapStart(Drml_Parser *frame, const char **attributes);
void overrideClrMappingStart(Drml_Parser *frame, const char **attributes);
void masterClrMappingStart(Drml_Parser *frame, const char **attributes);
void titleStyleStart(Drml_Parser *frame, const char **attributes);
void titleStyleEnd(Drml_Parser *frame);
void bodyStyleStart(Drml_Parser *frame, const char **attributes);
void bodyStyleEnd(Drml_Parser *frame);
void otherStyleStart(Drml_Parser *frame, const char **attributes);
void otherStyleEnd(Drml_Parser *frame);

// The nodes of one section parse and the room for their rows.
struct Ppml_SectionTables {
  Drml_Parser_TableNode slide;      // the section root
  Drml_Parser_TableNode sld;        // the slide node
  Drml_Parser_TableNode clrMapOvr;  // the colour-map override node
  Drml_Parser_TableNode skipped;    // the nodes of elements read by later work: their subtrees are passed over
  Drml_Parser_TableRow rows[32];
};

Drml_Parser_TableRow *Ppml_Parser_Tables_slide_create(Ppml_SectionTables *block, Drml_Parser_TableRow *rows);
Drml_Parser_TableRow *Ppml_Parser_Tables_sld_create(Ppml_SectionTables *block, Drml_Parser_Tables *drawingTables,
                                                    Drml_Parser_TableRow *rows, int animation);
Drml_Parser_TableRow *Ppml_Parser_Tables_clrMapOvr_create(Ppml_SectionTables *block, Drml_Parser_TableRow *rows);
