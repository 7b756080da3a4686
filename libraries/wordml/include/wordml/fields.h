// Fields of the document body: complex fields (w:fldChar begin, w:instrText, separate, result runs, end) and
// simple fields (w:fldSimple) become a fieldBegin group carrying a copy of the field record and a fieldEnd
// group around their result runs. PAGE results become page numbers, PAGEREF, REF and HYPERLINK results links;
// every other field keeps its result text.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "wordml/rpr.h"

struct Url;
struct Edr_Object;
struct DocumentMlContext;

// The field types the importer understands (Field_Type).
enum Field_Type : int32_t {
  Field_Type_Page = 0,
  Field_Type_PageRef = 1,
  Field_Type_Hyperlink = 2,
  Field_Type_Ref = 3,
  Field_Type_Other = 4,
};

// Where a field stands (Field_State): begun, separated (also every simple field), ended, or not yet used.
enum Field_State : int32_t {
  Field_State_Begun = 0,
  Field_State_Separated = 1,
  Field_State_Ended = 2,
  Field_State_Initial = 3,
};

// Which part of the field its runs belong to (Field_Phase).
enum Field_Phase : int32_t {
  Field_Phase_None = 0,
  Field_Phase_Instruction = 1,
  Field_Phase_Result = 2,
};

constexpr long Field_Err_NoMemory = 1;
constexpr long Field_Err_BadArgument = 16;

// One open field of the context's field stack; the copies on fieldBegin groups are the same record.
struct Field {
  RunPr runPr;  // the run properties of the run that holds the separate character
  int32_t state;
  int32_t type;
  int32_t phase;
  char *instruction;  // 8-bit, owned, NULL before any instruction text
  int32_t resultRunCount;
  Url *url;  // PAGEREF, HYPERLINK and REF only; owned, NULL when none
  // What the instruction buffer holds and can hold, so that text arriving in many pieces appends in
  // constant time.
  int32_t instructionLength;
  int32_t instructionCapacity;
};

long Field_initialise(Field *field, int32_t type);
long Field_finalise(Field *field);
// Finalises and frees the record: the private-data destroy callback of fieldBegin groups.
void Field_destroy(void *field);
// A new record with the same type, state, phase, count, instruction, run properties and URL: the
// private-data copy callback.
long Field_copy(void *field, void **copy);

// Instruction parsing over 8-bit text. Each returns the position after what it read.
// The first word: white space skipped, then letters; start and length are written only when a letter was
// found.
const char *Field_Instr_parseType(const char *text, const char **start, int32_t *length);
// The type the instruction's first word names: a word matches a keyword when it equals the keyword's first
// characters, case aside ("P" is PAGE, "HYPERLINKS" matches nothing).
int32_t Field_Instr_getType(const char *text);
// One argument: quoted (to the next unprotected quote, backslashes protecting the next character) or up to
// the next white space. None at the end of the text or at a switch; argument is NULL when it is empty.
const char *Field_Instr_parseArgument(const char *text, const char **argument, int32_t *length);
// One switch: a backslash and up to two letters or "!" after it; none when no backslash comes next.
const char *Field_Instr_parseSwitch(const char *text, const char **switchStart, int32_t *length);
// A general-format switch "\*" with its argument; anything else returns the text unchanged.
const char *Field_Instr_parseGfArgument(const char *text, const char **switchStart, int32_t *switchLength,
                                        const char **argument, int32_t *length);

// The URL of a field of the link types from its instruction; other types are left alone.
long Document_processField(DocumentMlContext *context, Field *field);
long Document_Field_processPageRef(void *reserved, Field *field);
long Document_Field_processHyperlink(void *reserved, Field *field);
long Document_Field_processRef(void *reserved, Field *field);

// The result of a field in a run that ends: a link for the link types, unless an enclosing hyperlink
// already has that URL, and the page number for the first result run of a PAGE field.
long Document_FieldResult_processHyperlink(DocumentMlContext *context, Field *field, Edr_Object *run);
long Document_FieldResult_processPage(DocumentMlContext *context, Field *field, Edr_Object *run);

// The marker group of the field's state as the last child of the top block's object: fieldEnd for an ended
// field, fieldBegin with a copy of the field for a separated one.
long Document_attachField(DocumentMlContext *context, Field *field);

// What the end of a run does for the innermost field: the result of a run in the result part (its link or
// page number, and the count of result runs), and the field's next phase, or its release once ended.
long Document_Field_runResult(DocumentMlContext *context, Field *field, Edr_Object *run);
void Document_Field_runEnded(DocumentMlContext *context, Field *field);

// The innermost open field, NULL when none.
Field *Document_currentField(DocumentMlContext *context);
// Whether the text of a run is dropped: the result of a field of no known type nested in another field.
int Document_fieldDropsText(DocumentMlContext *context);

// Element handlers.
void Document_fldChar(Drml_Parser *frame, const char **attributes);
void Document_fldSimple(Drml_Parser *frame, const char **attributes);
void Document_fldSimpleEnd(Drml_Parser *frame);

void Wordml_Fields_fillHooks(struct Wordml_Hooks *hooks);
