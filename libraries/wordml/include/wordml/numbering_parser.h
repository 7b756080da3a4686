// The numbering part's reader: abstract numberings with their levels, numbering instances with their level
// and start overrides, and, at the end of the part, the numbering styles resolved into the levels they link.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "wordml/numbering.h"

struct WordmlInfo;
struct WordmlGlobalUserData;

// The numbering reader's context, held by the import's global user data while the part is read (the part's
// prefix table belongs to the driver).
struct NumberingMlContext {
  Numbering *numbering;
  WordmlInfo *info;
  Numbering_Lvl *level;  // the last w:lvl read
  ParagraphPr *paragraphTarget;
  RunPr *runTarget;
};

Numbering *Numbering_getNumbering(NumberingMlContext *context);
Numbering_Lvl *Numbering_getRefLvl(NumberingMlContext *context);
// Frees what the context still holds after a part that ended without closing it.
void Numbering_finaliseNumberingMlContext(WordmlGlobalUserData *globalUserData);

void Numbering_numberingCb(Drml_Parser *frame, const char **attributes);
void Numbering_endNumberingCb(Drml_Parser *frame);
void Numbering_abstractNumCb(Drml_Parser *frame, const char **attributes);
void Numbering_endAbstractNumCb(Drml_Parser *frame);
void Numbering_multiLevelTypeCb(Drml_Parser *frame, const char **attributes);
void Numbering_nameCb(Drml_Parser *frame, const char **attributes);
void Numbering_nsidCb(Drml_Parser *frame, const char **attributes);
void Numbering_numStyleLinkCb(Drml_Parser *frame, const char **attributes);
void Numbering_styleLinkCb(Drml_Parser *frame, const char **attributes);
void Numbering_tmplCb(Drml_Parser *frame, const char **attributes);
void Numbering_lvlChildElemCb(Drml_Parser *frame, const char **attributes);
void Numbering_lvlCb(Drml_Parser *frame, const char **attributes);
void Numbering_abstractNumIdCb(Drml_Parser *frame, const char **attributes);
void Numbering_startOverrideCb(Drml_Parser *frame, const char **attributes);
void Numbering_lvlOverrideCb(Drml_Parser *frame, const char **attributes);
void Numbering_endLvlOverrideCb(Drml_Parser *frame);
void Numbering_numCb(Drml_Parser *frame, const char **attributes);
void Numbering_endNumCb(Drml_Parser *frame);
void Numbering_pPrCb(Drml_Parser *frame, const char **attributes);
void Numbering_endPprCb(Drml_Parser *frame);
void Numbering_legacyCb(Drml_Parser *frame, const char **attributes);
void Numbering_pStyleCb(Drml_Parser *frame, const char **attributes);
void Numbering_rPrCb(Drml_Parser *frame, const char **attributes);
void Numbering_endRprCb(Drml_Parser *frame);

constexpr int64_t Wpml_NumberingRowCount = 24;
long Wpml_Parser_Tables_numbering_create(void *drmlTables, Drml_Parser_TableNode *nodes,
                                         Drml_Parser_TableRow **rowCursor, WordmlGlobalUserData *globalUserData);
