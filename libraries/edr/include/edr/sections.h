// Sections (the children of the root group): finding and counting them, adding, moving and deleting them,
// marking and detecting the sections that changed before each layout pass, the placeholder and loading
// states of on-demand sections, the layout policy and the spreadsheet recalculation hook.
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct Font_Lang;

// On-demand loading states of a section.
namespace edr_section {
constexpr int32_t kNotWanted = 0;
constexpr int32_t kWanted = 1;
constexpr int32_t kLoading = 2;
constexpr int32_t kLoaded = 3;
constexpr int32_t kNotLoaded = 4;  // also the answer for a section that does not exist
}  // namespace edr_section

// Finding sections; the index counts every child of the root.
Edr_Object *Edr_Object_getSectionGroup(Edr *document, int32_t index);
Edr_Object *Edr_getSectionGroup(Edr *document, int32_t index);
Edr_Object *Edr_Obj_getSectionForObject(Edr *document, Edr_Object *object);
// The position of the object's section among the root's children. 16 for null arguments, 8 for the root.
long Edr_Obj_getSectionNumber(Edr *document, Edr_Object *object, int32_t *index);

// Slide transitions: sets the section group's "transition" attribute to "type:<t>; direction:<d>; speed:<s>;"
// from the engine's word lists (23 types from "none", 33 directions from "any", 6 speeds from "slow"); 8 for
// an index beyond its list, 1 when out of memory.
long Edr_Section_setTransition(Edr *document, Edr_Object *section, int32_t type, int32_t direction, int32_t speed);
// The "transition" attribute of section n (NULL when it has none); 8 for a missing section or out slot.
long Edr_Section_getTransition(Edr *document, int32_t index, char16_t **text);

// Editing sections; their index counts the DOM-visible children of the root.
long Edr_addSection(Edr *document, int32_t index, Edr_Object **section);
long Edr_moveSection(Edr *document, int32_t from, int32_t to);
long Edr_deleteSection(Edr *document, int32_t index);

// Marking and detecting changes.
long Edr_markSubsequentSectionsAsChanged(Edr *document, Edr_Object *section, Edr_Object *stop);
long Edr_markAllSectionsAsChanged(Edr *document);
long Edr_setChangedPreCallback(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
int Edr_detectChangedGroups(Edr_Object *group);
long Edr_detectChangedPreCallback(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
long Edr_detectChangedPostCallback(Edr *document, Edr_Object *object, int *stop, void *data);
// The detection pass the document manager runs before each full layout pass; always 0.
long Edr_detectChangedSections(Edr *document);

// On-demand states and placeholders; the index counts every child of the root.
long Edr_setOnDemandLoadingState(Edr *document, int32_t index, int32_t state);
int32_t Edr_getOnDemandLoadingState(Edr *document, int32_t index);
long Edr_setPlaceHolderState(Edr *document, int32_t index, int flag);
int Edr_getPlaceHolderState(Edr *document, int32_t index);
uint32_t Edr_Obj_setPlaceHolderState(Edr *document, Edr_Object *group, int flag);
int Edr_Obj_isPlaceHolder(Edr *document, Edr_Object *object);
long Edr_setPageFullyTranslated(Edr *document, int32_t index);

// Master pages: the header (kind 0), footer (1), background (2) and page (3) groups of a numbered master
// page, detached from the tree. The record with the number is made first in the list when missing, its
// group of the kind made empty when missing; the group comes back claimed. 1 when out of memory.
long Edr_getMasterPageGroup(Edr *document, uint32_t number, int32_t kind, Edr_Object **group);
// Always a new master page: of the number, or of the highest number given so far plus 1 when the number is
// in use; its group of the kind is made and comes back claimed. 1 when out of memory.
long Edr_createMasterPageGroup(Edr *document, uint32_t number, int32_t kind, Edr_Object **group);
// ORs type flags into the master page of the number; an unknown number is ignored.
long Edr_addMasterPageType(Edr *document, uint32_t number, int32_t flags);
// The type flags of the master page of the number, 0 for an unknown number.
long Edr_getMasterPageType(Edr *document, uint32_t number, int32_t *flags);
// Calls the callback for every group of every master page, newest page first and its groups in kind order,
// with the group claimed and the tree lock given up around the call. The callback's error ends the walk and
// is returned; setting *stop ends it with 0.
typedef long (*Edr_MasterPageCallback)(Edr *document, Edr_Object *group, uint32_t number, int32_t kind, int *stop,
                                       void *data);
long Edr_iterateMasterPages(Edr *document, Edr_MasterPageCallback callback, void *data);

// Policy and hooks.
long Edr_setLayoutPolicy(Edr *document, int32_t policy);
long Edr_getLayoutPolicy(Edr *document, int32_t *policy);
void Edr_recalculateNeeded(Edr *document);
long Edr_recalculate(Edr *document);
Font_Lang *Edr_Internal_getFontLang(Edr *document);
