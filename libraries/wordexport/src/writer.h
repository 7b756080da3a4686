// The walk over the document model that writes a WordprocessingML story (the main part, a note, a header or
// a footer) and the writers it calls for paragraphs, runs, text, fields, tracked changes and sections.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Opc_Part;
struct Opc_Rels;
struct XmlWriter;
struct XmlTree;
struct ParagraphPr;
struct RunPr;
struct SectionPr;
struct Wordml_Shading;
struct Wordml_Paragraph;
struct Wordml_Section;
struct Numbering;
struct Export_SaveState;

// The state of one walk, shared by every writer it calls.
struct Export_WriterContext {
  Export_SaveState *saveState;
  XmlWriter *writer;
  Opc_Rels *targetRels;  // the new relationship set of the part written (hyperlinks add to it)
  Opc_Rels *sourceRels;  // the source part's set, editable in memory
  Wordml_Section *pendingSection;  // of a section followed by another, for its last paragraph
  Wordml_Paragraph *currentParagraph;
  int32_t paragraphContinues;
  int32_t lineBreakClearAll;
  Edr_Object *pendingInsertion;       // insParagraph or insTableRow, claimed
  Edr_Object *pendingPropertyChange;  // runPrChange and the table ones, claimed
  Edr_Object *pendingGridChange;      // claimed
  int32_t startedAtSection;
  int32_t deletionDepth;
  Wordml_Section *currentSection;  // the record the section writer read last
};

// Answer of a step whose content the save cannot write: the document is refused rather than saved
// without it.
constexpr long Export_Err_NotWritten = 9;

// Claimed-handle bookkeeping of the pending groups.
void Export_WriterContext_setPending(Edr *document, Edr_Object **slot, Edr_Object *group);
void Export_WriterContext_release(Export_WriterContext *context);

// ---- The walk (main part, and the stories of notes, headers and footers) --------------------------------

long WordML_Export_documentPart(Export_SaveState *state, Opc_Part *part, Opc_Rels *targetRels, Opc_Rels *sourceRels);
long WordML_Export_blockLevelWriter(Export_SaveState *state, Edr_Object *start, XmlWriter *writer,
                                    Opc_Rels *targetRels, Opc_Rels *sourceRels);

// The relative form of a link for a target beside a source: path, query and fragment of the link and of
// the destination, "../" for every run of "/" left in the destination after their common prefix, then the
// link's text after its last "/" within that prefix. A new Pal_Mem string, or null when memory runs out.
char16_t *Export_relativeLink(const char16_t *link, const char16_t *destination);
// Spaces as "%20"; a text that is only "http:/" or "http://" (any case) becomes "NULL". A new Pal_Mem
// string, or null when memory runs out.
char16_t *Export_hyperlinkTarget(const char16_t *text);

// ---- Paragraphs -----------------------------------------------------------------------------------------

long WordML_Export_paragraphWriter(Export_WriterContext *context, Edr_Object *paragraph);
int isLastParagraph(Edr *document, Edr_Object *paragraph);
long Export_ParagraphPr_write(const ParagraphPr *pPr, const RunPr *markRPr, const Wordml_Section *section,
                              XmlWriter *writer, Export_WriterContext *context);

// ---- Runs and text --------------------------------------------------------------------------------------

long WordML_Export_textRunWriter(Export_WriterContext *context, Edr_Object *run, int *skipChildren);
long Wordml_Export_closeTextRunWriter(Export_WriterContext *context, Edr_Object *run);
long WordML_Export_textWriter(Export_SaveState *state, Edr_Object *text, XmlWriter *writer,
                              Export_WriterContext *context);
long Export_RunPr_write(const RunPr *rPr, XmlWriter *writer, Export_WriterContext *context);
// A w:shd element of the shading, as runs and paragraphs write it.
long Export_writeShading(const Wordml_Shading &shading, XmlWriter *writer);
int isParagraphMarker(Edr *document, Edr_Object *run);

// ---- Fields, tracked changes and comments ---------------------------------------------------------------

long Export_Field_writeFieldBegin(Export_WriterContext *context, Edr_Object *group);
long Export_Field_writeFieldEnd(Export_WriterContext *context, Edr_Object *group);
long Export_writeTrackChangeTag(XmlWriter *writer, Export_SaveState *state, Edr_Object *group, const char *name);
long Export_Comments_write(Export_SaveState *state, XmlWriter *writer);
// Whether the document has an annotation that is neither a footnote nor an endnote.
int Export_hasComments(Edr *document);

// ---- Sections, notes, headers and footers ---------------------------------------------------------------

long WordML_Export_sectionWriter(Export_WriterContext *context, Edr_Object *section);
long Export_SectionPr_write(const SectionPr *sectPr, XmlTree *recorded, XmlWriter *writer);
struct Opc_Rel;
long WordML_Export_notesPart(Export_SaveState *state, const Opc_Rel *relationship, int isEndnotes);
long Export_Header_create(Export_SaveState *state, Opc_Rels *mainRels);

// ---- Tables --------------------------------------------------------------------------------------------

struct TablePr;
struct TableGrid;
struct TableRowPr;
struct TableCellPr;

// The table properties and grid of a table's properties object (its row group); nothing without a record.
long WordML_Export_tablePr(Export_WriterContext *context, Edr_Object *tableProperties, XmlWriter *writer);
// Starts w:tr with its properties; 8 for an object that is no row.
long WordML_Export_tableRowWriter(Export_WriterContext *context, Edr_Object *row, XmlWriter *writer);
// Starts w:tc with its properties.
long WordML_Export_tableCellWriter(Export_WriterContext *context, Edr_Object *cell, XmlWriter *writer);
// The property writers on records; a context gives the pending changes written inside them (16 without a
// writer).
long Export_TablePr_write(const TablePr *tablePr, XmlWriter *writer, Export_WriterContext *context);
long Export_TableGrid_write(const TableGrid *grid, XmlWriter *writer, Export_WriterContext *context);
long Export_TableRowPr_write(const TableRowPr *rowPr, XmlWriter *writer, Export_WriterContext *context);
long Export_TableCellPr_write(const TableCellPr *cellPr, XmlWriter *writer, Export_WriterContext *context);

// ---- Drawings, pictures and ink --------------------------------------------------------------------------

// One whole w:drawing of a drawing group; 16 without save state or writer, 8 without group.
long WordML_Export_Drawing(Export_SaveState *save, Edr_Object *drawingGroup, uint32_t groupType, XmlWriter *writer,
                           Opc_Rels *targetRels, Opc_Rels *sourceRels);
// An id free in both relationship sets: each proposes its next free id ("rId" and a number, which moves
// its counter on) while the numbers differ, the set with the smaller number proposing again. A new
// Pal_Mem string in *id; package errors pass through.
long findMutualRelId(Opc_Rels *a, Opc_Rels *b, char16_t **id);
// The recorded VML of a picture group, with its wrapping and position rebuilt from the model.
long WordML_Export_Picture(Export_SaveState *save, Edr_Object *pictGroup, XmlWriter *writer, Opc_Rels *targetRels,
                           Opc_Rels *sourceRels);

// ---- Numbering ------------------------------------------------------------------------------------------

long Export_Numbering_write(const Numbering *numbering, XmlWriter *writer);
