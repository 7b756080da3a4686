// Table styles: the table styles part of a presentation read through the tableStyles node of the DrawingML
// block into a list of table style records (a background rule and thirteen table parts, each with a cell
// rule, a text rule and eight border rules), the packing of a record into the WenaxTableStyle property of a
// rule, and the built-in styles that a table may name without the part defining them.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct ArrayListStruct;
struct Edr;
struct Edr_StyleRule;
struct WenaxContext;

// Part slots of a table style record; slot 0 is never used.
enum Drml_TableStyle_Slot : int32_t {
  Drml_TableStyle_WholeTbl = 1,
  Drml_TableStyle_Band1H = 2,
  Drml_TableStyle_Band2H = 3,
  Drml_TableStyle_Band1V = 4,
  Drml_TableStyle_Band2V = 5,
  Drml_TableStyle_LastCol = 6,
  Drml_TableStyle_FirstCol = 7,
  Drml_TableStyle_LastRow = 8,
  Drml_TableStyle_SeCell = 9,
  Drml_TableStyle_SwCell = 10,
  Drml_TableStyle_FirstRow = 11,
  Drml_TableStyle_NeCell = 12,
  Drml_TableStyle_NwCell = 13,
};
constexpr int32_t Drml_TableStyle_SlotCount = 14;

// Border rules of a part, in record order.
enum Drml_TableStyle_Border : int32_t {
  Drml_TableStyle_BorderTop = 0,
  Drml_TableStyle_BorderLeft = 1,
  Drml_TableStyle_BorderRight = 2,
  Drml_TableStyle_BorderBottom = 3,
  Drml_TableStyle_BorderTl2br = 4,
  Drml_TableStyle_BorderTr2bl = 5,
  Drml_TableStyle_BorderInsideH = 6,
  Drml_TableStyle_BorderInsideV = 7,
};
constexpr int32_t Drml_TableStyle_BorderCount = 8;

// One table part: every rule owned, made on first use.
struct Drml_TableStylePart {
  Edr_StyleRule *cellRule;
  Edr_StyleRule *textRule;
  Edr_StyleRule *borderRules[Drml_TableStyle_BorderCount];
};

// One table style; the strings are UTF-8 and owned, as are the background rule and the parts.
struct Drml_TableStyle {
  char *styleId;
  char *styleName;
  Edr_StyleRule *backgroundRule;
  Drml_TableStylePart *parts[Drml_TableStyle_SlotCount];
};

// The parse state of a table styles part, the global user data of its parse.
struct Drml_TableStyles_Parser {
  Edr *document;
  WenaxContext *context;
  ArrayListStruct *styles;  // of Drml_TableStyle; NULL once handed over
};

// The style list's first capacity and growth.
constexpr int32_t Drml_TableStyles_ListCapacity = 10;
constexpr int32_t Drml_TableStyles_ListGrowth = 10;

// Clears the state, binds it to the document and its engine context and creates the style list; 1 when out
// of memory.
long Drml_TableStyles_Parser_initialise(Drml_TableStyles_Parser *state, Edr *document);
// Destroys the style list (nothing once it was handed over); the state stays the caller's.
void Drml_TableStyles_Parser_finalise(Drml_TableStyles_Parser *state);

// The record destructor of the style list: frees what the record holds, not the record. NULL is ignored.
void Drml_TableStyle_finalise(void *record);
// Frees a record made on its own (a built-in style) with everything it holds. NULL is ignored.
void Drml_TableStyle_destroy(Drml_TableStyle *record);
// The record's part in the slot, made when absent; NULL when out of memory or for a slot outside 1 to 13.
Drml_TableStylePart *Drml_TableStyle_ensurePart(Drml_TableStyle *record, int32_t slot);

// Adds to rule one WenaxTableStyle property holding the record packed as nested rules: the background as
// Drawing_tableBgStyle, each part that holds anything as the part property of its slot with its cell, text
// and border rules. 16 for a NULL argument, 1 when out of memory; the record is only read.
long Drml_TableStyle_apply(Edr_StyleRule *rule, const Drml_TableStyle *record);

// A new record of the built-in style whose id matches styleId without regard to case, owned by the caller
// (Drml_TableStyle_destroy). 0 with *record NULL when no built-in style has the id; 1 when out of memory or
// the first failing style call's code, with *record NULL.
long Drml_EmbeddedTableStyle_create(const char *styleId, Drml_TableStyle **record);

// Row callbacks of the tableStyles node.
void Drml_tblStyleLstStart(Drml_Parser *frame, const char **attributes);
void Drml_tblStyleStart(Drml_Parser *frame, const char **attributes);
void Drml_tblStyleEnd(Drml_Parser *frame);
void Drml_tblBgStart(Drml_Parser *frame, const char **attributes);
void Drml_tableStylePartStart(Drml_Parser *frame, const char **attributes);  // a:wholeTbl ... a:nwCell
void Drml_tcTxStyleStart(Drml_Parser *frame, const char **attributes);
void Drml_tcTxStyleEnd(Drml_Parser *frame);
void Drml_tcStyleStart(Drml_Parser *frame, const char **attributes);
void Drml_tcStyleEnd(Drml_Parser *frame);
void Drml_tcBdrStart(Drml_Parser *frame, const char **attributes);
void Drml_tcBdrEnd(Drml_Parser *frame);
void Drml_tableStyleFillStart(Drml_Parser *frame, const char **attributes);  // a:fill
void Drml_tableStyleFillRefStart(Drml_Parser *frame, const char **attributes);
void Drml_tableStyleFillRefEnd(Drml_Parser *frame);

// Rows of the spPr node that serve table styles: the eight borders of a part (a:top ... a:insideV), which
// make their frame the target of the part's border rule, and a:tableStyle, which is only reported.
void Drml_tableStyleBorderStart(Drml_Parser *frame, const char **attributes);
void Drml_tableStyleStart(Drml_Parser *frame, const char **attributes);
