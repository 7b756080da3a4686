// The private data a PPTX import hangs on each slide group (what ties it to its entry of the presentation
// part), on shape text groups and on paragraphs, and the editing operations of a PPTX document.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;

// Error codes of the editing operations.
constexpr long Ppml_Err_NoSection = 0x601;     // no section to copy, or nowhere to put the copy
constexpr long Ppml_Err_NoSlideData = 0x8107;  // a paragraph type that is no level, or a text body type without name
constexpr long Ppml_Err_NoParagraph = 0x8108;  // no (editable) paragraph above the object, or no indent change allowed

struct Ppml_SldPrivData {
  char *sldId;             // the slide list entry's "id"; empty for a duplicated slide
  char *sldRId;            // its "r:id"
  uint32_t partNum;        // the number in "/ppt/slides/slide%d.xml"
  char *prevSldRId;        // filled only during a save, for a duplicated slide
  uint32_t sourcePartNum;  // filled only during a save
};

// The bytes a slide's private data dump takes, its terminating NUL included.
constexpr int32_t Ppml_SldPrivData_DumpSize = 64;

// Attaches a record with copies of the two ids and the part number of partName; nothing (0) for a null part
// name or part number 0; 1 when out of memory.
long Ppml_Edit_attachSldPrivData(Edr *doc, Edr_Object *sectionGroup, const char *slideId, const char *relationshipId,
                                 const char *partName);
// The record's copier, dumper and destructor as the private-data store calls them.
long Ppml_SldData_copy(void *data, void **copy);
char *Ppml_SldData_dump(void *data, Edr_Object *object);
void Ppml_SldData_destroy(void *data);

// Whether the object is a group whose type name begins with the 8-bit name.
int Ppml_Edit_isGroupType(Edr *doc, Edr_Object *object, const char *name);
// Replaces *handle by the nearest group at or above it whose type name begins with name (claimed, the old
// handle released); 1 when one was found, else 0 with *handle unchanged.
int Ppml_Edit_getAncestor(Edr *doc, Edr_Object **handle, const char *name);
// The number formed by the run of digits that begins at the first digit after the first character; 0 for a
// null name or one without digits.
uint32_t Ppml_Edit_partnameNum(const char *name);

// Private data of the text group of an auto shape: the shape id, and a reference to the record of the slide
// that holds it. Nothing (0) without a shape id or without a "Slide" group with its record above the group.
long Ppml_Edit_attachSpPrivData(Edr *doc, Edr_Object *textGroup, const char16_t *shapeId);
// Private data of a paragraph whose parent carries private data: its number, 1 for the first paragraph of
// its text group and one more than its previous sibling's after it. Nothing (0) otherwise.
long Ppml_Edit_attachParaPrivData(Edr *doc, Edr_Object *paragraph);

// Installs the editing operations below, with the slide addition of the import, on the document.
long setDirectDocumentEditCallbacks(Edr *doc);

// Registers the drawing of a copied slide (its first child) as a copy of the source slide's drawing; a
// source drawing that gave no shape ids gets its copy registered empty, one not registered nothing.
long Ppml_Edit_duplicateDrawing(Edr *doc, Edr_Object *sourceSlide, Edr_Object *copySlide);

// The installed operations that are exported: the rule becomes the group's inline rule (always taken over,
// *rule cleared) and the kept "pPr" (a typed group, a paragraph) or "rPr" (a run) is emptied; slides moved,
// deleted and duplicated (0x601 without the source or a place for the copy); the default selection unit.
long Ppml_Edit_setStyle(Edr *doc, Edr_Object *group, Edr_StyleRule **rule);
long Ppml_Edit_moveSection(Edr *doc, int32_t from, int32_t to);
long Ppml_Edit_deleteSection(Edr *doc, int32_t index);
long Ppml_Edit_duplicateSection(Edr *doc, int32_t source, int32_t target);
long Ppml_Edit_selectionDefaultUnit(uint32_t *unit);

// The finer operations, which respect the placeholder kind of the text body ("body" or "TxBody" allows text
// and indent changes, "title" or "TxTitle" text only, any other kind or a body without id nothing). 8 for
// missing arguments or a level above 8, 0x8108 without an editable paragraph or an allowed indent change.
long Ppml_Edit_isObjEditable(Edr *doc, Edr_Object *object, uint32_t *editable);
long Ppml_Edit_getIndent(Edr *doc, Edr_Object *object, int32_t *level, int32_t *maxLevel);
// Also moves the paragraph's left margin and list position by 0.4375 inch, down for a lower level.
long Ppml_Edit_setIndent(Edr *doc, Edr_Object *object, int32_t level);
// Removes the object and the ancestors it leaves empty, never the paragraph's text body.
long Ppml_Edit_deleteObject(Edr *doc, Edr_Object *object);

// The group's string attribute; an absent or empty one gives NULL and 0.
long Ppml_getW3CProperty(Edr *doc, Edr_Object *group, const char16_t *name, char16_t **value);
