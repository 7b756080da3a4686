// What the model builder's files share, and what they reach of work that lands later: tables, lists,
// pictures and drawn objects, and the copy of a paragraph group.
#pragma once

#include <cstddef>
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

// The unattached picture group of the picture or embedded object character at cp, for the caller to
// insert; *object stays null when nothing was made.
long MSWord_Edr_Embedded_picture(MSWord_Edr_TextGroup *text, uint32_t cp, Edr_Object **object);
long MSWord_Edr_Embedded_ole2Object(MSWord_Edr_TextGroup *text, uint32_t cp, Edr_Object **object);
// The drawn object anchored at cp, placed as the last child of the paragraph group and kept as the
// paragraph's pending drawn object; *object stays null.
long MSWord_Edr_Embedded_officeArt(MSWord_Edr_TextGroup *text, uint32_t cp, Edr_Object **object);

// The shape address tables of the main text and the headers, then the drawings of the drawing group; the
// first error of a drawing is returned after the rest are read.
long buildSpa(wordDocInfo *info);
long buildDggInfo(wordDocInfo *info);
// The shape address of the drawn object at cp of the main text or, while headers are read, the headers:
// 0, 3853 when none, 3891 in another story.
struct FSPA;
long getFSPA(uint32_t cp, FSPA *fspa, wordDocInfo *info);
// A metafile picture of the given size (16.16 inches) as a new unattached picture group.
long handleWMF(MSWord_Edr_TextGroup *run, uint32_t location, int32_t width, int32_t height, const uint8_t *data,
               size_t size, Edr_Object **group);
// The Office Art reader's shape callback (user: the reader state): the text box of a shape with a text id.
struct Escher_Shape;
struct Escher_Rect;
long MSWord_shapeCallback(void *user, Edr_Object *group, Escher_Shape *shape, const Escher_Rect *anchor,
                          int32_t rotation);
// The text of story `box` (its part txid & 0xFFFF) into the text box group, which it takes over; a failure
// to find the text releases the group.
long cb_txt(MSWord_Edr_Document *state, uint32_t box, uint32_t txid, Edr_Object *group, wordDocInfo *info);
// The OLE object location and the innermost open field's code, type and depth into a picture's style.
long addOleObjectStyle(MSWord_Edr_TextGroup *run, MSWord_Edr_StyleRule *builder, MSWord_Edr_Document *state);
// Moves the paragraph's pending drawn object into the inline picture's content group, which gets the style
// atom, wrap and size, with a frame round the object's box; nothing without a picture group.
long addFrameToContent(MSWord_Edr_TextGroup *run, Edr *doc, Edr_Object *pictureGroup, Edr_Object *contentGroup,
                       uint32_t styleAtom, uint16_t wrap, uint16_t side, int32_t width, int32_t height);
// A new first child of the group: a stroked rectangle from (x, y) down to (x + width, y - height).
long addBoundingBoxToPicture(Edr *doc, Edr_Object *group, int32_t x, int32_t y, int32_t width, int32_t height,
                             const Edr_Style_Color &colour, int32_t lineWidth);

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
// The end at the end cursor when it lies strictly inside (from, to) and its bookmark has opened.
bool bookmarkEndsWithin(wordDocInfo *info, uint32_t from, uint32_t to, uint32_t *cp);
void bookmarkClosed(wordDocInfo *info);
// The bookmark's start and end CPs; false out of range.
bool bookmarkGetExtent(wordDocInfo *info, uint32_t index, uint32_t *start, uint32_t *end);
// The bookmark whose anchor is the handle; MSWord_NoBookmark for none.
uint32_t bookmarkIndexOf(wordDocInfo *info, Edr_Object *handle);
const char16_t *bookmarkGetAnchor(wordDocInfo *info, uint32_t index);
void finaliseBookmarksTable(wordDocInfo *info);
// Orders two entries of the sorted ends by their end CPs: negative, 0 or positive.
struct BookmarkEnd;
int compareEnds(const BookmarkEnd *a, const BookmarkEnd *b);
void destroyFieldPlcfs(wordDocInfo *info);

// ---- Text boxes ----------------------------------------------------------------------------------------------

void destroyTextBoxPlcfs(wordDocInfo *info);
// The CPs of the text of box `box` of story itxbx (0xFFFF: the whole story), in the tables of the headers
// while headers are read, else of the main text; marks the document as holding linked boxes when the story
// is shared. 0 or 3854.
long getTxbxTextSttEndCp(uint32_t itxbx, uint32_t box, wordDocInfo *info, uint32_t *start, uint32_t *end);
// The paragraphs of [start, end) into the text box group, in a section record of their own, in the text-box
// story of the main text or of the headers; takes over the group handle.
long MSWord_Edr_TextBox_addText(MSWord_Edr_Document *state, uint32_t start, uint32_t end, Edr_Object *group,
                                wordDocInfo *info);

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
