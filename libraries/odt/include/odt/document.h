// The ODT content handlers: the document node that reads the main part (and the header and footer contents
// of the master pages) into the word-processing handlers: paragraphs with their default runs, spans, links,
// bookmarks, fields, tables of contents, sections, breaks, spaces and the captured automatic styles and fonts.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct OdtTables;
struct Edr_Object;

// Break kinds of OdtDocument_Break.
constexpr int32_t OdtDocument_ColumnBreak = 0;
constexpr int32_t OdtDocument_PageBreak = 1;
constexpr int32_t OdtDocument_LineBreak = 2;

// Most spaces one text:s writes: a larger "text:c" is held to it.
constexpr int32_t OdtDocument_MaxSpaces = 4096;

// The document node and its 55 rows (character data OdtDocument_charData_t); the automatic-styles and
// font-declaration rows lead to the styles node, the drawing rows to the drawing node. 8 for a NULL argument.
long Odt_Parser_Tables_document_create(OdtTables *tables, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                                       Drml_Parser_TableRow *end, const Ooxml_TagNameList *dictionaries);

// Inserts a break; with withParagraph set a paragraph and a run are opened around it first and the paragraph
// is closed after it.
void OdtDocument_Break(Drml_Parser *frame, const char **attributes, int32_t kind, Edr_Object *paragraphObject,
                       int withParagraph);

void OdtDocument_charData_t(Drml_Parser *frame, const char *text, int32_t length);
void OdtDocument_p(Drml_Parser *frame, const char **attributes);
void OdtDocument_pEnd(Drml_Parser *frame);
void OdtDocument_span(Drml_Parser *frame, const char **attributes);
void OdtDocument_spanEnd(Drml_Parser *frame);
void OdtDocument_s(Drml_Parser *frame, const char **attributes);
void OdtDocument_a(Drml_Parser *frame, const char **attributes);
void OdtDocument_aEnd(Drml_Parser *frame);
void OdtDocument_lineBreak(Drml_Parser *frame, const char **attributes);
void OdtDocument_bookmarkStart(Drml_Parser *frame, const char **attributes);
void OdtDocument_bookmarkEnd(Drml_Parser *frame, const char **attributes);
void OdtDocument_field(Drml_Parser *frame, const char **attributes);
void OdtDocument_fieldEnd(Drml_Parser *frame);
// text:page-number: the field's end, its text the placeholder of the number of the page it is laid out on.
void OdtDocument_pageNumberEnd(Drml_Parser *frame);
void OdtDocument_tableOfContent(Drml_Parser *frame, const char **attributes);
void OdtDocument_tableOfContentEnd(Drml_Parser *frame);
void OdtDocument_body(Drml_Parser *frame, const char **attributes);
void OdtDocument_bodyEnd(Drml_Parser *frame);
void OdtDocument_autoStart(Drml_Parser *frame, const char **attributes);
void OdtDocument_autoEnd(Drml_Parser *frame);
void OdtDocument_fontDeclsStart(Drml_Parser *frame, const char **attributes);
void OdtDocument_fontDeclsEnd(Drml_Parser *frame);

// The saved-target stack: save pushes the current paragraph and run targets, restore pops them back.
long OdtDocument_saveTargets(Drml_Parser *frame);
void OdtDocument_restoreTargets(Drml_Parser *frame);
