// The document's footnotes and endnotes: a record per note with its number, its type, the group that holds its
// content, the anchor name that links to it, the number text layout gave it and its section.
//
// The document keeps one list of each kind; every operation exists once per kind with the same behaviour.
// Readers take the read lock and writers the write lock, except where said; an id that no record has
// answers 8.
#pragma once

#include <cstdint>
#include <cstdio>

#include "edr/edr.h"

struct Edr_NoteRecord;
struct Edr_NoteList;

// Note types: a normal note is numbered automatically, any other type shows a mark of its own.
constexpr int32_t Edr_Note_Normal = 0;
// The id of a note that none names.
constexpr int32_t Edr_Note_NoId = static_cast<int32_t>(0x80000000u);

// The group-type atoms of the notes and their references in word-processing documents.
constexpr uint32_t Edr_Note_EndnoteGroup = 13;
constexpr uint32_t Edr_Note_EndnoteReferenceGroup = 14;
constexpr uint32_t Edr_Note_FootnoteGroup = 17;
constexpr uint32_t Edr_Note_FootnoteReferenceGroup = 18;
constexpr uint32_t Edr_Note_AnchorGroup = 26;
constexpr uint32_t Edr_Note_NumberMarkGroup = 47;

// The longest anchor name.
constexpr size_t Edr_Note_MaxAnchorName = 44;

// Called for each record; a non-zero result or a set stop flag ends the walk.
typedef long (*Edr_NoteEnumerateFn)(Edr_NoteRecord *record, int *stop, void *data);

// Adds a note; content (a detached group, or NULL for a note without content) moves with the siblings after
// it into a new note group of the kind, and a normal note gets an anchor name with a link back from its
// number mark.
long Edr_Note_addEndnote(Edr *document, int32_t id, int32_t type, Edr_Object *content);
long Edr_Note_addFootnote(Edr *document, int32_t id, int32_t type, Edr_Object *content);
// Removes the record with the id; nothing for an unknown one.
long Edr_Note_removeEndnoteById(Edr *document, int32_t id);
long Edr_Note_removeFootnoteById(Edr *document, int32_t id);
int32_t Edr_Note_endnoteCount(Edr *document);
int32_t Edr_Note_footnoteCount(Edr *document);
// The notes of type normal.
int32_t Edr_Note_normalEndnoteCount(Edr *document);
int32_t Edr_Note_normalFootnoteCount(Edr *document);
// Walks the records in list order without a lock; the last callback result.
long Edr_Note_endnoteEnumerate(Edr *document, Edr_NoteEnumerateFn callback, void *data);
long Edr_Note_footnoteEnumerate(Edr *document, Edr_NoteEnumerateFn callback, void *data);
// The note group (not claimed), NULL when no record has the id.
Edr_Object *Edr_Note_getEndnoteGroupHandle(Edr *document, int32_t id);
Edr_Object *Edr_Note_getFootnoteGroupHandle(Edr *document, int32_t id);
// The record with the id; the caller holds a lock.
Edr_NoteRecord *Edr_Internal_endnoteRecordFromID(Edr *document, int32_t id);
Edr_NoteRecord *Edr_Internal_footnoteRecordFromID(Edr *document, int32_t id);
// The note's text: paragraphs joined by the configured line ending, placeholders left out. A new copy.
long Edr_Note_getEndnoteContent(Edr *document, int32_t id, char16_t **text);
long Edr_Note_getFootnoteContent(Edr *document, int32_t id, char16_t **text);
// A copy of the anchor name, NULL when the note has none.
long Edr_Note_getEndnoteAnchorName(Edr *document, int32_t id, char16_t **name);
long Edr_Note_getFootnoteAnchorName(Edr *document, int32_t id, char16_t **name);
// The number text layout computed; the setters take no lock (layout holds it).
long Edr_Note_setEndnoteNumberString(Edr *document, int32_t id, const char16_t *text);
long Edr_Note_setFootnoteNumberString(Edr *document, int32_t id, const char16_t *text);
long Edr_Note_getEndnoteNumberString(Edr *document, int32_t id, char16_t **text);
long Edr_Note_getFootnoteNumberString(Edr *document, int32_t id, char16_t **text);
long Edr_Note_setEndnoteSection(Edr *document, int32_t id, int32_t section);
long Edr_Note_setFootnoteSection(Edr *document, int32_t id, int32_t section);
long Edr_Note_getEndnoteSection(Edr *document, int32_t id, int32_t *section);
long Edr_Note_getFootnoteSection(Edr *document, int32_t id, int32_t *section);
// Whether the object is or lies in a note group of the kind; id (when given) is the id of the record whose
// group it is, Edr_Note_NoId when none. The Obj forms take the read lock, the Object forms expect it held.
int Edr_Obj_isEndnote(Edr *document, Edr_Object *object, int32_t *id);
int Edr_Obj_isFootnote(Edr *document, Edr_Object *object, int32_t *id);
int Edr_Object_isEndnote(Edr *document, Edr_Object *object, int32_t *id);
int Edr_Object_isFootnote(Edr *document, Edr_Object *object, int32_t *id);
// Whether the object is or lies in a reference group of the kind; id is the note id its first child's style
// names, Edr_Note_NoId when none.
int Edr_Obj_isEndnoteReference(Edr *document, Edr_Object *object, int32_t *id);
int Edr_Obj_isFootnoteReference(Edr *document, Edr_Object *object, int32_t *id);
int Edr_Object_isEndnoteReference(Edr *document, Edr_Object *object, int32_t *id);
int Edr_Object_isFootnoteReference(Edr *document, Edr_Object *object, int32_t *id);

// Of a record the caller holds.
long Edr_Note_getGroupHandleFromRecord(const Edr_NoteRecord *record, Edr_Object **group);
long Edr_Note_getSectionFromRecord(const Edr_NoteRecord *record, int32_t *section);
long Edr_Note_getTypeFromRecord(const Edr_NoteRecord *record, int32_t *type);
long Edr_Note_getIdFromRecord(const Edr_NoteRecord *record, int32_t *id);
long Edr_Note_getContentFromRecord(const Edr_NoteRecord *record, char16_t **text);

// Whether the object is the group of a normal note, or the group just before one (endnotes first).
int Edr_Obj_isEditableNote(Edr *document, Edr_Object *object);
// Document destruction: one list with its records.
void Edr_Internal_finaliseNotes(Edr *document, Edr_NoteList *holder);
// 1 when a note group changed since the last layout; each such note's section is marked changed. The caller
// holds the write lock.
int Edr_Internal_detectChangedNotes(Edr *document);
void Edr_dumpNotes(FILE *output, Edr *document, Edr_NoteList *holder);
