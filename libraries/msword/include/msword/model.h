// The model side of the DOC import: the state that turns the reader's text into the document model, and
// its sections.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct wordDocInfo;
struct MSWord_Edr_Document;
struct MSWord_Edr_Section;

// The state of one import over the document and its root; the fourth argument is not read.
long MSWord_Edr_Document_create(Edr *document, Edr_Object *root, wordDocInfo *reader, void *reserved,
                                MSWord_Edr_Document **state);
// Frees the state and clears the slot; a null slot is accepted.
long MSWord_Edr_Document_destroy(MSWord_Edr_Document **state);
// The field type of the outermost field open in the text being built; -1 when none is open or there is no
// state.
int32_t MSWord_Edr_Document_outermostFieldType(const MSWord_Edr_Document *state);
// A section starting at cp, its group added as the last child of the root.
long MSWord_Edr_Section_create(uint32_t cp, MSWord_Edr_Document *state, MSWord_Edr_Section **section);
long MSWord_Edr_Section_addParagraphs(uint32_t cpStart, uint32_t cpEnd, MSWord_Edr_Section *section,
                                      wordDocInfo *reader);
// Finishes the section's tables, releases its group and frees it; the slot is cleared.
long MSWord_Edr_Section_release(MSWord_Edr_Section **section);
