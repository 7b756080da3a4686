// Save-back records: what the importer attaches to model objects as private data so that the
// word-processing writers and the editing callbacks can write a document back in its own format — the
// source properties of paragraphs and runs, the captured XML of pictures and content controls, and at the
// root the document-wide models.
#pragma once

#include <cstdint>

#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/sectpr.h"
#include "wordml/tablepr.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct XmlTree;
struct Numbering;
struct Styles;
struct Settings;
struct Theme;
struct Word_Edit;
struct WordmlInfo;

// Flag words.
constexpr int32_t Wordml_Paragraph_SplitAtPageBreak = 1;
constexpr int32_t Wordml_Run_LastRenderedPageBreak = 1;
constexpr int32_t Wordml_Run_ClearAllBreak = 2;
constexpr int32_t Wordml_Run_CustomMarkFollows = 4;

// The longest text a dump gives, terminator excluded.
constexpr int32_t Wordml_DumpMaxLength = 80;

struct Wordml_Paragraph {
  ParagraphPr paragraphPr;  // owner: the document
  RunPr markRunPr;          // the paragraph mark's run properties
  int32_t continuesPrevious;  // 1 on the second object of a paragraph split at a page break
  int32_t drawingOnly;        // 1 when the paragraph was made only to carry a frame
};

struct Wordml_Run {
  RunPr runPr;
  uint32_t runFlags;       // Wordml_Run_* bits
  XmlTree *annotationXml;  // an annotation anchored in the run, owned, may be NULL
};

struct Wordml_Pict {
  XmlTree *pictXml;  // the w:pict, w:object or w:drawing element, owned
};

struct Wordml_Toc {
  XmlTree *sdtPrXml;     // w:sdtPr (or the whole recorded table of contents), owned, may be NULL
  XmlTree *sdtEndPrXml;  // w:sdtEndPr, owned, may be NULL
};

struct Wordml_Document {
  Numbering *numbering;
  Styles *styles;
  Settings *settings;
  Theme *theme;
  Edr_StyleSheet *sheet;  // the style-sheet wrapper's sheet
  int32_t ruleCount;      // the wrapper's count of generated rules
  Word_Edit *edit;
};

constexpr long Wordml_Record_Err_NoMemory = 1;
constexpr long Wordml_Record_Err_BadArgument = 16;

long Wordml_Paragraph_create(Edr *document, Wordml_Paragraph **record);
void Wordml_Paragraph_destroy(Wordml_Paragraph *record);
long Wordml_Paragraph_copy(const Wordml_Paragraph *record, Wordml_Paragraph **copy);
long Wordml_Paragraph_addPpr(Wordml_Paragraph *record, const ParagraphPr *pPr);
long Wordml_Paragraph_addRpr(Wordml_Paragraph *record, const RunPr *rPr);
// A new text on the engine heap, or NULL.
char *Wordml_Paragraph_dump(const Wordml_Paragraph *record);

long Wordml_Run_create(Wordml_Run **record);
void Wordml_Run_destroy(Wordml_Run *record);
// The copy keeps the properties and flags; the tree stays with the original.
long Wordml_Run_copy(const Wordml_Run *record, Wordml_Run **copy);
long Wordml_Run_addRpr(Wordml_Run *record, const RunPr *rPr);
char *Wordml_Run_dump(const Wordml_Run *record);

long Wordml_Pict_create(Wordml_Pict **record);
void Wordml_Pict_destroy(Wordml_Pict *record);
long Wordml_Pict_copy(const Wordml_Pict *record, Wordml_Pict **copy);
char *Wordml_Pict_dump(const Wordml_Pict *record);

long Wordml_Toc_create(Wordml_Toc **record);
void Wordml_Toc_destroy(Wordml_Toc *record);

long Wordml_Document_create(Wordml_Document **record);
void Wordml_Document_destroy(Wordml_Document *record);
// The root's private-data destroy callback.
void Wordml_Opaque_destroyDocument(void *record);
// The document record of an import: the models of the information moved into it (each only when its
// release is known), the wrapper's sheet and rule count copied.
long Wordml_Document_createFromInfo(WordmlInfo *info, void **record);

// Attaching the records to model objects. A paragraph's given properties replace what its record held and
// its flag word is stored on every call; a run's given properties are merged and its flags ORed in. 16 for
// a NULL document or object, 8 when the object carries private data of another kind.
long Opaque_Edr_Paragraph(Edr *document, Edr_Object *object, const ParagraphPr *pPr, const RunPr *markRPr,
                          int32_t flags);
long Opaque_Edr_Run(Edr *document, Edr_Object *object, const RunPr *rPr, int32_t flags);
// The record takes over the given trees.
long Opaque_Edr_Pict(Edr *document, Edr_Object *object, XmlTree *tree);
long Opaque_Edr_Toc(Edr *document, Edr_Object *object, XmlTree *start, XmlTree *end);
// The run record of an object with the tree of an annotation anchored in it (taken over). 16 for a NULL
// document, 8 for a NULL object or tree.
long Opaque_Edr_RunAnnotation(Edr *document, Edr_Object *object, XmlTree *tree);
// The two trees of a table-of-contents record, each written only when asked for and when the object has a
// record. 16 for a NULL document or object.
long Opaque_Edr_getTocXmlTree(Edr *document, Edr_Object *object, XmlTree **sdtPr, XmlTree **sdtEndPr);
// The copy callback of the bookmark-id and hyperlink-anchor strings: NULL copies to NULL.
long Opaque_Edr_copyString(void *string, void **copy);

// Sections and the parts of headers and footers.
struct Wordml_Section {
  SectionPr sectionPr;
  XmlTree *sectionXml;  // the recorded w:sectPr children (or automatic styles), owned, may be NULL
  XmlTree *fontsXml;    // the recorded font declarations, owned, may be NULL
};

struct Wordml_Header {
  char16_t *partName;  // owned, may be NULL
};

long Wordml_Section_create(Wordml_Section **record);
// Also destroys both trees.
void Wordml_Section_destroy(Wordml_Section *record);
// Columns are appended, references and revision ids replaced.
long Wordml_Section_addSectPr(Wordml_Section *record, const SectionPr *sectPr);

long Wordml_Header_create(Wordml_Header **record);
void Wordml_Header_destroy(Wordml_Header *record);
long Wordml_Header_addPartName(Wordml_Header *record, const char16_t *name);

// The section record of a section group: merges the properties and, when given, makes the tree the
// recorded XML (the record takes it over). 16 for a NULL document, 8 for a NULL object.
long Opaque_Edr_Section(Edr *document, Edr_Object *object, const SectionPr *sectPr, XmlTree *tree);
// The header record of a master-page group with a copy of its part name. 16 for a NULL document or name, 8
// for a NULL object.
long Opaque_Edr_Header(Edr *document, Edr_Object *object, const char16_t *partName);
// The font declarations of an existing section record (taken over); none is created. 16 for a NULL
// document, 8 for a NULL object or tree and for an object without a section record.
long Opaque_Edr_SectionFonts(Edr *document, Edr_Object *object, XmlTree *tree);
// The recorded tree of a section (or column section) group's record, else the first tree of the object's
// picture or table-of-contents record; NULL when there is none.
XmlTree *Opaque_Edr_getXmlTree(Edr *document, Edr_Object *object);

// Tables, rows and cells.
struct Wordml_Table {
  TablePr tablePr;  // of the table, or the old properties of a change group
  TableGrid grid;
};

struct Wordml_TableRow {
  TableRowPr rowPr;
  TablePr exceptions;  // w:tblPrEx
};

struct Wordml_TableCell {
  TableCellPr cellPr;
};

long Wordml_Table_create(Wordml_Table **record);
long Wordml_TableRow_create(Wordml_TableRow **record);
long Wordml_TableCell_create(Wordml_TableCell **record);
void Wordml_Table_destroy(Wordml_Table *record);
void Wordml_TableRow_destroy(Wordml_TableRow *record);
void Wordml_TableCell_destroy(Wordml_TableCell *record);
// A new record into which src (NULL: nothing) is merged; on failure *copy stays NULL.
long Wordml_Table_copy(const Wordml_Table *src, Wordml_Table **copy);
long Wordml_TableRow_copy(const Wordml_TableRow *src, Wordml_TableRow **copy);
long Wordml_TableCell_copy(const Wordml_TableCell *src, Wordml_TableCell **copy);
long Wordml_Table_addTblPr(Wordml_Table *record, const TablePr *tablePr);
// The record's grid becomes a copy of grid.
long Wordml_Table_addTblGrid(Wordml_Table *record, const TableGrid *grid);
long Wordml_TableRow_addTrPr(Wordml_TableRow *record, const TableRowPr *rowPr);
long Wordml_TableRow_addTblPrEx(Wordml_TableRow *record, const TablePr *tablePr);
long Wordml_TableCell_addTcPr(Wordml_TableCell *record, const TableCellPr *cellPr);

// The table, row and cell records of a group: made on first use, the given properties merged in and, for a
// table, the grid replaced. 16 for a NULL document, 8 for a NULL object.
long Opaque_Edr_Table(Edr *document, Edr_Object *object, const TablePr *tablePr, const TableGrid *grid);
long Opaque_Edr_TableRow(Edr *document, Edr_Object *object, const TableRowPr *rowPr, const TablePr *exceptions);
long Opaque_Edr_TableCell(Edr *document, Edr_Object *object, const TableCellPr *cellPr);
// The table, row and cell records of a group, or NULL (also for private data of another kind).
Wordml_Table *Opaque_Edr_getTable(Edr *document, Edr_Object *object);
Wordml_TableRow *Opaque_Edr_getTableRow(Edr *document, Edr_Object *object);
Wordml_TableCell *Opaque_Edr_getTableCell(Edr *document, Edr_Object *object);

// ---- Keeping the records true while the document is edited --------------------------------------------

struct Edr_StyleRule;
struct Edr_Style_Property;

// Kinds of Opaque_Edr_update (one at a time) and of Opaque_Edr_remove (a set).
constexpr int32_t Opaque_Edr_Update_Alignment = 2;        // paragraph: data is an int32_t TextAlign keyword
constexpr int32_t Opaque_Edr_Update_RunStyle = 4;         // run: data is the run's Edr_StyleRule
constexpr int32_t Opaque_Edr_Update_TableAlignment = 16;  // table: data is an int32_t TextAlign keyword
constexpr int32_t Opaque_Edr_Update_CellStyle = 32;       // cell: data is an Opaque_Edr_CellProperties
constexpr int32_t Opaque_Edr_Update_LeftIndent = 64;      // paragraph: data is an int32_t length
constexpr int32_t Opaque_Edr_Remove_List = 8;
constexpr int32_t Opaque_Edr_Remove_CellMerge = 32;
constexpr int32_t Opaque_Edr_Remove_Indent = 64;

// The style properties of a cell edit, in order.
constexpr int32_t Opaque_Edr_MaxCellProperties = 17;
struct Opaque_Edr_CellProperties {
  Edr_Style_Property *properties;  // count records
  int32_t count;                   // at most Opaque_Edr_MaxCellProperties
};

// Model lengths (16.16 inches) to the units of the records: twips and eighths of a point round halves
// upward, half-points round halves away from zero.
int32_t Opaque_Edr_lengthToTwips(int32_t length);
int32_t Opaque_Edr_lengthToHalfPoints(int32_t length);
int32_t Opaque_Edr_lengthToEighthPoints(int32_t length);

// Rewrites a run's properties from its style rule: italic, bold, the seven decorations, underline, the
// vertical position, size, letter spacing, glyph scale, colour, highlight and ASCII font. A NULL rule
// changes nothing.
long Opaque_Edr_updateRunFromStyleRule(const Edr_StyleRule *rule, RunPr *runPr);
// The update hook of the word edit context: one kind (above) with its data. 16 for a NULL document or
// data, 8 for a NULL object or one of the wrong group type; an unknown kind changes nothing.
long Opaque_Edr_update(Edr *document, Edr_Object *object, void *data, int32_t kind);
// The remove hook: the kinds of the set in the order list, indent, cell merge. 16 for a NULL document, 8
// for a NULL object or one of the wrong group type.
long Opaque_Edr_remove(Edr *document, Edr_Object *object, int32_t kinds);
// Installs the two hooks above in the context's round-trip slots; NULL is ignored.
void Opaque_Edr_registerHandler(Word_Edit *context);
