// Lists of word-processing documents are not groups of the model: a list is the set of paragraphs whose
// round-trip data names the same list. The members record collects them; the facade hands list requests
// to the list handler of the format's edit context.
#pragma once

#include <cstdint>

#include "edr/nodelist.h"

struct Edr;
struct Edr_Object;
struct Edr_ListProperty;
struct Word_Edit;

// Item kinds of a member.
constexpr int32_t Word_ListMembers_Bullet = 0;
constexpr int32_t Word_ListMembers_Numbered = 1;
constexpr int32_t Word_ListMembers_NoLevel = 2;

struct Word_ListMembers {
  Edr_HandleArray members;
  int32_t *kinds;  // parallel to the members
};

void Word_ListMembers_initialise(Word_ListMembers *members);
void Word_ListMembers_finalise(Edr *document, Word_ListMembers *members);
long Word_ListMembers_add(Edr *document, Word_ListMembers *members, Edr_Object *paragraph, int32_t kind);
// The kind of the first entry holding exactly the object; 2 when there is none.
int32_t Word_ListMembers_getType(const Word_ListMembers *members, Edr_Object *object);

// The facade: 16 for a NULL context, 9 when the handler offers no such hook, 8 for an object that is not a
// paragraph where one is needed; the level queries answer 0 instead.
long Word_EditList_getListProp(Word_Edit *context, Edr_Object *object, Edr_ListProperty *property);
long Word_EditList_setListProp(Word_Edit *context, Edr_Object *object, Edr_ListProperty *property);
long Word_EditList_refresh(Word_Edit *context, Edr_Object *object);
long Word_EditList_isList(Word_Edit *context, Edr_Object *object, int32_t *flag);
long Word_EditList_isFirstItem(Word_Edit *context, Edr_Object *paragraph, int32_t *flag);
long Word_EditList_setIndent(Word_Edit *context, Edr_Object *paragraph, int32_t current, int32_t level);
int32_t Word_EditList_getIndent(Word_Edit *context, Edr_Object *paragraph);
int32_t Word_EditList_getMaxIndent(Word_Edit *context, Edr_Object *paragraph, int32_t width);

// A bullet look gets Disc, a numbered one Decimal.
void Word_EditList_ResetStyle(Edr_ListProperty *property);
int Word_EditList_isEqual(const Edr_ListProperty *a, const Edr_ListProperty *b);

// The list copy that the binary-document importer keeps in a paragraph's private data: its release, through
// a hook that the importer installs (absent, no paragraph carries one).
typedef long (*MsWord_Edit_RemoveListCopyFn)(Edr *document, Edr_Object *paragraph, void *privateData);
void MsWord_Edit_installListCopyRemover(MsWord_Edit_RemoveListCopyFn remover);
// Destroys the paragraph's list copy and clears it: 16 for a NULL document, 8 for a NULL paragraph, 0 when
// the paragraph has no private data.
long MsWord_Edit_removeListPrivData(Edr *document, Edr_Object *paragraph);

// The list handler of word-processing packages, which fills no hook yet (list editing answers 9 until it
// does); DOC documents have theirs in the binary-document library.
void Wordml_Edit_registerListHandler(Word_Edit *context);
