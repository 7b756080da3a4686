// The handlers of the section tables and their builders, shared by the section translation and its tests.
#pragma once

#include "presentation/ppml_translate.h"
#include "timing.h"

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
  Drml_Parser_TableNode transition;  // the effects of p:transition
  Ppml_TimingTables timing;          // p:timing and below, built when animation is on
  Drml_Parser_TableRow rows[48 + Ppml_TimingRowCount];
};

Drml_Parser_TableRow *Ppml_Parser_Tables_slide_create(Ppml_SectionTables *block, Drml_Parser_TableRow *rows);
Drml_Parser_TableRow *Ppml_Parser_Tables_sld_create(Ppml_SectionTables *block, Drml_Parser_Tables *drawingTables,
                                                    Drml_Parser_TableRow *rows, int animation);
Drml_Parser_TableRow *Ppml_Parser_Tables_clrMapOvr_create(Ppml_SectionTables *block, Drml_Parser_TableRow *rows);

// The scratch record of a p:transition frame: indices into the document model's type, direction and speed
// words.
struct Ppml_Transition {
  int32_t type;
  int32_t direction;
  int32_t speed;
};

// Fills the transition node (23 rows) and returns the next free row.
Drml_Parser_TableRow *Ppml_Parser_Tables_transition_create(Ppml_SectionTables *block, Drml_Parser_TableRow *rows);
void transitionStart(Drml_Parser *frame, const char **attributes);
void transitionEnd(Drml_Parser *frame);
void twoDirections(Drml_Parser *frame, const char **attributes, int32_t type);
void fourDirections(Drml_Parser *frame, const char **attributes, int32_t type);
void eightDirections(Drml_Parser *frame, const char **attributes, int32_t type);
void blindsStart(Drml_Parser *frame, const char **attributes);
void checkerStart(Drml_Parser *frame, const char **attributes);
void circleStart(Drml_Parser *frame, const char **attributes);
void combStart(Drml_Parser *frame, const char **attributes);
void coverStart(Drml_Parser *frame, const char **attributes);
void cutStart(Drml_Parser *frame, const char **attributes);
void diamondStart(Drml_Parser *frame, const char **attributes);
void dissolveStart(Drml_Parser *frame, const char **attributes);
void fadeStart(Drml_Parser *frame, const char **attributes);
void newsflashStart(Drml_Parser *frame, const char **attributes);
void plusStart(Drml_Parser *frame, const char **attributes);
void pullStart(Drml_Parser *frame, const char **attributes);
void pushStart(Drml_Parser *frame, const char **attributes);
void randomStart(Drml_Parser *frame, const char **attributes);
void randomBarStart(Drml_Parser *frame, const char **attributes);
void splitStart(Drml_Parser *frame, const char **attributes);
void stripsStart(Drml_Parser *frame, const char **attributes);
void wedgeStart(Drml_Parser *frame, const char **attributes);
void wheelStart(Drml_Parser *frame, const char **attributes);
void wipeStart(Drml_Parser *frame, const char **attributes);
void zoomStart(Drml_Parser *frame, const char **attributes);
