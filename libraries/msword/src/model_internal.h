// What the model builder's files share, and what they reach of work that lands later: tables, lists,
// pictures and drawn objects, and the copy of a paragraph group.
#pragma once

#include <cstdint>

#include "msword/model.h"

struct Edr_Object;
struct wordDocInfo;
struct TAP;

// ---- Tables ----------------------------------------------------------------------------------------------------

void MSWord_Edr_Table_initialise(MSWord_Edr_TableState *table);
// Finishes every table still open; its error.
long MSWord_Edr_Table_finalise(MSWord_Edr_TableState *table, MSWord_Edr_Document *state);
// The group a paragraph goes into (a cell or the section group), claimed.
long MSWord_Edr_Table_getParent(MSWord_Edr_Paragraph *paragraph, Edr_Object **parent);
// Closes the cells and rows that the released paragraph ends.
long MSWord_Edr_Table_checkState(MSWord_Edr_Paragraph *paragraph);
// The row properties the innermost open table gathers from its paragraphs; null outside tables.
TAP *MSWord_Edr_Table_paragraphTap(MSWord_Edr_Section *section);

// ---- Pictures and drawn objects ------------------------------------------------------------------------------

// The object of the picture or embedded object character at cp, or of the drawn object anchored at cp;
// *object stays null when nothing was made.
long MSWord_Edr_Embedded_picture(MSWord_Edr_TextGroup *text, uint32_t cp, Edr_Object **object);
long MSWord_Edr_Embedded_ole2Object(MSWord_Edr_TextGroup *text, uint32_t cp, Edr_Object **object);
long MSWord_Edr_Embedded_officeArt(MSWord_Edr_TextGroup *text, uint32_t cp, Edr_Object **object);

// ---- Fields and bookmarks --------------------------------------------------------------------------------

// The field character at cp of the sub-document: its kind (ch) and the second byte of its record (the
// field type of a begin). 0, 3852 or 3902.
struct FLD {
  uint8_t ch;
  uint8_t flt;
};
long getFieldCodeInformation(uint32_t cp, int32_t subDocument, wordDocInfo *info, FLD *fld);

constexpr uint32_t MSWord_NoBookmark = 0x7FFFFFFF;
void bookmarkNewSection(wordDocInfo *info, uint32_t start, uint32_t end);
uint32_t bookmarkStartsInRange(wordDocInfo *info, uint32_t from, uint32_t to, uint32_t *cp);
void bookmarkOpened(wordDocInfo *info, Edr_Object *handle, uint32_t index);
uint32_t bookmarkEndsInRange(wordDocInfo *info, Edr_Object *handle, uint32_t from, uint32_t to);
void bookmarkClosed(wordDocInfo *info);
const char16_t *bookmarkGetAnchor(wordDocInfo *info, uint32_t index);
void finaliseBookmarksTable(wordDocInfo *info);
void destroyFieldPlcfs(wordDocInfo *info);

// ---- Copies of paragraph groups -----------------------------------------------------------------------------

// A new group like the source (its type, styles and private data), placed after it; claimed.
typedef long (*MSWord_CloneGroupFn)(Edr *document, Edr_Object *source, Edr_Object **copy);
// Replaces the copy of paragraph groups; null restores the builder's own, which copies the group's type
// and styles.
void MSWord_Edr_installCloneGroup(MSWord_CloneGroupFn clone);
long MSWord_Edr_cloneGroup(Edr *document, Edr_Object *source, Edr_Object **copy);

// The list record of a numbered paragraph for its private data; *list stays null outside lists.
struct Export_Lst;
long MSWord_Edr_listRecord(MSWord_Edr_Document *state, MSWord_Edr_Paragraph *paragraph, Export_Lst **list);
