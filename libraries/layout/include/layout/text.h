// Text layout: one inline text item laid into the rest of the current line as text objects, with word
// breaking, tabs and their leaders, explicit breaks, soft hyphens, text transforms, page numbers and note
// marks, and the word boundaries line breaking is allowed at.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Style_Context;
struct Font_Box;
struct Layout_Edges;
struct Layout_LineTabs;
struct Layout_PageDesc;
struct Layout_State;
struct Layout_TextAttrs;
struct ObjInfo;

// Result codes of text layout.
constexpr long kLayout_TextLineFull = 4099;      // the item continues on the next line
constexpr long kLayout_TextTabWaits = 4104;      // a tab waits for the content after it
constexpr long kLayout_TextEmptyMeasure = 4105;  // a non-empty piece measured to an empty box

// Code units handled per call; the rest of a run waits for the next call.
constexpr int32_t kLayout_TextUnitsPerCall = 500;
// How far short of the line end a tab that does not fit leaves the line position (about 0.001 inch).
constexpr int32_t kLayout_TabShortOfLineEnd = 72;

// Item flags read by text layout besides those of the inline iterator.
namespace layout_item {
constexpr uint32_t kClickHere = 0x600u;  // a click-here placeholder prompt
constexpr uint32_t kVerticalText = 0x800u;
}  // namespace layout_item

// Flags of text objects that only text layout sets: the object is the move of a tab, or the dots of a leader.
namespace layout_textobj {
constexpr uint32_t kTab = 1u << 26;
constexpr uint32_t kLeader = 1u << 27;
}  // namespace layout_textobj

// Lays as much of the item's text as fits into the rest of the line. The full line width is the room of the
// empty line; *atLineStart skips leading white space when set and tells on return whether the text laid out
// ended in white space; *more is set when part of the item's text is left. 0, 1, 4099, 4104, 4105 or an
// error of a called operation.
long Layout_processText(Layout_State *state, Layout_TextAttrs *attrs, Layout_LineTabs *tabs, ObjInfo *item,
                        int32_t fullWidth, int *atLineStart, int *skipLeadingTabs, uint16_t whiteSpace, int *more);

// Makes, places and stores one text object of length units (a private copy of them when owned is given, else
// the model's text) with its advance along the line, its width and measured box, and the inline box edges.
long Layout_createTextObject(Layout_State *state, const Layout_TextAttrs *attrs, const ObjInfo *item,
                             const char16_t *owned, int32_t length, const char16_t *text, int32_t advance,
                             int32_t width, const Font_Box *box, const Layout_Edges *margins,
                             const Layout_Edges *borders, const Layout_Edges *padding, int leader);

// The number text of a note reference (a new string the caller frees), or null and 0 without a reference id.
long getNoteReferenceNumber(Edr *document, Layout_PageDesc *page, const Edr_Style_Context *style, int endnote,
                            char16_t **text, int32_t *length);
// Undoes the counting of a note reference that did not fit.
void handleOutOfSpace(Layout_State *state, const ObjInfo *item);

// Word boundaries over terminated text. findPrevious answers 1 with *position at a break position at or
// before it, 0 when there is none after the start; findNext moves *position to the end of the word at it and
// answers whether text follows.
int Text_WordBoundary_findPrevious(const char16_t *text, int32_t *position);
int Text_WordBoundary_findNext(const char16_t *text, int32_t *position);
// The same over counted text; the end of the count acts as the terminator.
int Text_WordBoundary_findPreviousN(const char16_t *text, int32_t length, int32_t *position);
int Text_WordBoundary_findNextN(const char16_t *text, int32_t length, int32_t *position);

// Installs text and inline layout into the layout hooks (line filling and the leader texts of alignment).
void Layout_installTextLayout(void);
