// Notes and annotations: footnotes and endnotes laid out at the end of a section or of the document, same-page
// footnotes in the page's footnote area as their references are placed (behind the separator, or the
// continuation separator on a page that goes on with them), the per-state list of footnote references met,
// the note line counters, and the indicators of annotations. Also small utilities: focusability of laid-out
// items, symbol-font substitution and the test for a tracked paragraph insertion.
//
// The notes and annotations themselves are the document model's; layout reads them through a note source,
// the model's own unless another is installed (Layout_installNoteSource).
#pragma once

#include <cstdint>

#include "layout/state.h"

struct ArrayListPtr;
struct Edr_Layout_StaticObject;
struct ObjInfo;

// Note types of the model's records: a normal note, the separator and the continuation separator.
constexpr int32_t kLayout_NoteNormal = 0;
constexpr int32_t kLayout_NoteSeparator = 1;
constexpr int32_t kLayout_NoteContinuationSeparator = 2;
// The reference id that names no note.
constexpr int32_t kLayout_NoNoteId = static_cast<int32_t>(0x80000000u);
// The block flags a note is laid out with in the footnote area: no top and no bottom spacing.
constexpr uint32_t kLayout_NoteEdgeMask = 12;
// Insets of notes in non-paged layout: this fraction of the root state's page width on each side.
constexpr int32_t kLayout_NoteInsetDivisor = 128;
// The reference list's first capacity and its growth.
constexpr int32_t kLayout_FootnoteRefCapacity = 4;
constexpr int32_t kLayout_FootnoteRefGrowth = 4;

// One note record: its id, its type and its group (not claimed).
typedef long (*Layout_NoteFn)(int32_t id, int32_t type, Edr_Object *group, int *stop, void *data);
// One annotation: its section, whether it sits inline, and its indicator group (null for none).
typedef long (*Layout_AnnotationFn)(int32_t section, int isInline, Edr_Object *indicator, int *stop, void *data);

// What layout reads of the model's notes and annotations; endnote selects the endnote list.
struct Layout_NoteSource {
  int32_t (*normalCount)(Edr *document, int endnote);
  // Walks the records in list order; the last callback result.
  long (*enumerate)(Edr *document, int endnote, Layout_NoteFn callback, void *data);
  // The note group of the id (not claimed), null for none.
  Edr_Object *(*groupOf)(Edr *document, int endnote, int32_t id);
  // Whether the group is a note reference of the kind, and the note id it names.
  int (*isReference)(Edr *document, int endnote, Edr_Object *group, int32_t *id);
  // Whether the object is or lies in a note of the kind.
  int (*inNote)(Edr *document, int endnote, Edr_Object *object);
  int32_t (*annotationCount)(Edr *document);
  long (*enumerateAnnotations)(Edr *document, Layout_AnnotationFn callback, void *data);
  // Whether the object lies in an annotation.
  int (*inAnnotation)(Edr *document, Edr_Object *object);
};
// Installs the source (null removes it); the table must outlive its use.
void Layout_installNoteSource(const Layout_NoteSource *source);
const Layout_NoteSource *Layout_noteSource(void);
// The document model's own notes and annotations.
const Layout_NoteSource *Layout_modelNoteSource(void);

// Section and document notes. The values after the section style go to block layout: the state handle, the
// left and right offsets, the margin accumulator and the block flags. 0 or the first error.
long Layout_processSectionEndnotes(Edr *document, Edr_Object *section, int lastSection, Edr_Style_Context *sectionStyle,
                                   Layout_State **state, int32_t left, int32_t right, Margin *margins, uint32_t flags);
long Layout_processSectionFootnotes(Edr *document, Edr_Object *section, int lastSection,
                                    Edr_Style_Context *sectionStyle, Layout_State **state, int32_t left, int32_t right,
                                    Margin *margins, uint32_t flags);
// Sets *flag when the section holds footnote references whose notes go at the bottom of the page.
long Layout_sectionHasSamePageFootnotes(Edr *document, Edr_Object *section, Edr_Style_Context *sectionStyle, int *flag);
// Lays out one footnote in the footnote area, the twin of the body state, behind the separator when the area
// is still empty; the body handle then follows the area to where it went on.
long Layout_processSamePageFootnote(Edr *document, Layout_State **body, Edr_Style_Context *style, int32_t id);
long Layout_layoutFootnoteSeparator(Edr *document, Layout_State **state, Edr_Style_Context *style);
long Layout_layoutFootnoteContinuationSeparator(Edr *document, Layout_State **state, Edr_Style_Context *style);
// Lays out the footnotes whose references the state stored since the last call, then clears its list.
long Layout_processFootnotesInStateRefList(Layout_State **state);

// Footnote references of a state: a reference-counted list of note ids shared along the state family.
long Layout_Utils_FootnoteRef_createStateList(Layout_State *state);
// Appends the id, creating the list; 0 or 1 when memory runs out (the earlier ids stay).
long Layout_Utils_FootnoteRef_store(Layout_State *state, int32_t id);
// The list with one more reference, null when the state has none; releaseList drops such a reference.
ArrayListPtr *Layout_Utils_FootnoteRef_claimList(Layout_State *state);
void Layout_Utils_FootnoteRef_releaseList(ArrayListPtr *list);
// Calls fn(id, &stop, data) for each id in order until it returns an error or sets stop; the last result.
long Layout_Utils_FootnoteRef_enumerate(ArrayListPtr *list, long (*fn)(int32_t id, int *stop, void *data), void *data);
void Layout_Utils_FootnoteRef_clear(Layout_State *state);
void Layout_Utils_FootnoteRef_cleanUpState(Layout_State *state);
int32_t Layout_Utils_FootnoteRef_getCount(const ArrayListPtr *list);

// Note references of the line being filled (kind 0 footnotes, 1 endnotes): counted as they are placed,
// reset at the start of each line, and taken off the page's and section's counts when the line is thrown away.
void Layout_Utils_countNoteLine(Layout_State *state, int kind, int32_t step);
void Layout_Utils_ResetNoteLineCounts(Layout_State *state);
Layout_CurrentBlock *Layout_Utils_UndoNoteLineCounts(Layout_State *state);

// Lays out the indicators of the section's annotations that are not inline, each on a packer of its own over
// the page.
long Layout_processSectionAnnotations(Edr *document, int32_t section, Edr_Style_Context *sectionStyle,
                                      Layout_State **state, int32_t left, int32_t right, Margin *margins,
                                      uint32_t flags);
long Layout_processBlockAnnotations(Edr *document, Edr_Object *object);

// Marks the laid-out item focusable (focus value 2) when it shows a focusable model object, is not hidden and
// has a box; its focus bits are cleared first.
void Layout_Utils_setFocusability(Edr *document, Edr_Layout_StaticObject *item);
// Text drawn in a symbol font ("Symbol", "Wingdings", "Monotype Sorts", "Wingdings 2", "Wingdings 3", exactly)
// has its characters 33 to 255 moved to U+F000 + code, in *copy (made from the length units of text when
// null). 0, or 1 when the copy cannot be made.
long Layout_Utils_applySubstitutions(Layout_State *state, Edr_Style_Context *style, const char16_t *text,
                                     int64_t length, char16_t **copy);
// Whether the item is a paragraph mark inserted as a tracked change of a word-processing document showing its
// tracked revisions, ending its paragraph.
int Layout_Utils_isTrackedParagraphInsertion(Edr *document, const ObjInfo *item);

void Layout_installNotes(void);
