// Footnotes, endnotes and comments: the notes parts, whose notes become note groups of the document's note
// store; the references to them in the text, with their placeholders and the reference groups that link to
// the notes; the separator notes' rules; and the comments part, whose comments become annotations.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "ooxml/drml_parser.h"

struct Edr;
struct Edr_Object;
struct Block;
struct DocumentMlContext;
struct WordmlGlobalUserData;
struct Wordml_Hooks;

// The placeholder of a reference mark or a note number, which layout replaces by the number.
constexpr char16_t Wordml_Char_NotePlaceholder = 0xFFFD;

// The notes part: w:footnotes and w:endnotes with their notes, whose content goes through the body's node.
long Wpml_Parser_Tables_notes_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *global);
constexpr int64_t Wpml_NotesRowCount = 4;
void Footnotes_start(Drml_Parser *frame, const char **attributes);
void Footnotes_end(Drml_Parser *frame);
void Endnotes_start(Drml_Parser *frame, const char **attributes);
void Endnotes_end(Drml_Parser *frame);
// A note opens a note block around a new note-anchor group; its end hands the group to the note store.
void Footnotes_footnoteStart(Drml_Parser *frame, const char **attributes);
void Footnotes_footnoteEnd(Drml_Parser *frame);
void Endnotes_endnoteStart(Drml_Parser *frame, const char **attributes);
void Endnotes_endnoteEnd(Drml_Parser *frame);

// The note store's kind of a note of the "w:type" code: 0 normal, 1 separator, 2 continuation separator,
// 3 continuation notice.
int32_t Wordml_noteKind(int32_t typeCode);

// In the text: a reference to a note, a note's own number, and the separators.
void Document_noteReference(Drml_Parser *frame, const char **attributes);
void Document_noteRef(Drml_Parser *frame, const char **attributes);
void Document_separator(Drml_Parser *frame, const char **attributes);
void Document_continuationSeparator(Drml_Parser *frame, const char **attributes);
// A separator group holding the rule's path, in the colour: 2 inches wide, or the full width for a
// continuation separator.
long addSeparatorPath(Edr *document, Edr_Object *parent, Edr_Style_Color colour, int continuation);
// The end of a run that refers to a note: a reference group holding the run, linked to the note's anchor and
// named for the way back, handed out claimed for the caller to place where the run goes (NULL when the note
// has no anchor); the note learns its section.
long Document_noteReferenceGroup(Drml_Parser *frame, DocumentMlContext *context, Block *run, Edr_Object **group);

// The comments part: each w:comment an annotation of its author and date with its paragraphs' text.
long Wpml_Parser_Tables_comments_create(void *drmlTables, Drml_Parser_TableNode *nodes,
                                        Drml_Parser_TableRow **rowCursor, WordmlGlobalUserData *global);
constexpr int64_t Wpml_CommentsRowCount = 6;
long Wpml_Parser_Tables_comments_t_create(void *drmlTables, Drml_Parser_TableNode *nodes,
                                          Drml_Parser_TableRow **rowCursor, WordmlGlobalUserData *global);
void Comments_comment(Drml_Parser *frame, const char **attributes);
void Comments_charData(Drml_Parser *frame, const char *text, int32_t length);
// Comments keep no model of their own: the annotations are the model.
long Comments_create(Edr *document, void **model);
void Comments_destroy(void *model);

void Wordml_Notes_fillHooks(Wordml_Hooks *hooks);
