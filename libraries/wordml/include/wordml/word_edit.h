// The editing context of one editable word-processing document (DOC, DOCX or ODT) with the format's list
// handler and round-trip hooks, and the editing rules that do not depend on the format: whether an object
// may be edited, a paragraph's indentation level in steps of half an inch, the highest level that fits
// the space around the selection, setting a level, and two tree searches of the table editing.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_EditObjData;
struct Edr_ListProperty;
struct Word_Edit;

// One indent level: half an inch in 16.16 inches.
constexpr int32_t Word_Edit_IndentStep = 32768;

constexpr long Word_Edit_Err_NoMemory = 1;
constexpr long Word_Edit_Err_BadObject = 8;
constexpr long Word_Edit_Err_NoHandler = 9;
constexpr long Word_Edit_Err_BadArgument = 16;

// Kinds of the edit-object record that the editability test fills.
constexpr int32_t Word_Edit_ObjKind_Ordinary = 0;
constexpr int32_t Word_Edit_ObjKind_Annotation = 1;
constexpr int32_t Word_Edit_ObjKind_InlinePicture = 2;
constexpr int32_t Word_Edit_ObjKind_FloatingPicture = 3;

// The format's list handler, reached only through the list facade.
typedef long (*Word_Edit_GetListPropFn)(Word_Edit *context, Edr_Object *object, Edr_ListProperty *property);
typedef long (*Word_Edit_SetListPropFn)(Word_Edit *context, Edr_Object *object, Edr_ListProperty *property);
typedef long (*Word_Edit_RefreshListFn)(Word_Edit *context, Edr_Object *paragraph);
typedef long (*Word_Edit_SetIndentFn)(Word_Edit *context, Edr_Object *paragraph, int32_t current, int32_t level);
// The paragraph's list level, 1 to 9 (0 without one).
typedef int32_t (*Word_Edit_GetIndentFn)(Word_Edit *context, Edr_Object *paragraph);
typedef int32_t (*Word_Edit_GetMaxIndentFn)(Word_Edit *context, Edr_Object *paragraph, int32_t width);
typedef long (*Word_Edit_FlagFn)(Word_Edit *context, Edr_Object *paragraph, int32_t *flag);
// The round-trip hooks: kind names what changed.
typedef long (*Word_Edit_UpdatePrivDataFn)(Edr *document, Edr_Object *object, void *data, int32_t kind);
typedef long (*Word_Edit_RemovePrivDataFn)(Edr *document, Edr_Object *object, int32_t kind);
typedef long (*Word_Edit_RemoveFieldCodeFn)(Edr *document, Edr_Object *group);

struct Word_Edit {
  Edr *document;  // not owned
  Word_Edit_GetListPropFn getListProp;
  Word_Edit_SetListPropFn setListProp;
  Word_Edit_RefreshListFn refreshList;
  Word_Edit_SetIndentFn setIndent;
  Word_Edit_GetIndentFn getIndent;
  Word_Edit_GetMaxIndentFn getMaxIndent;
  Word_Edit_FlagFn isFirstItem;
  Word_Edit_FlagFn isList;
  Word_Edit_UpdatePrivDataFn updatePrivData;
  Word_Edit_RemovePrivDataFn removePrivData;
  Word_Edit_RemoveFieldCodeFn removeFieldCodeProperties;
};

long Word_Edit_create(Edr *document, Word_Edit **context);
void Word_Edit_destroy(Word_Edit *context);

// The hooks, each answering 0 while it is empty.
long Word_Edit_updatePrivData(Word_Edit *context, Edr_Object *object, void *data, int32_t kind);
long Word_Edit_removePrivData(Word_Edit *context, Edr_Object *object, int32_t kind);
long Word_Edit_removeFieldCodeProperties(Word_Edit *context, Edr_Object *group);

// Services of the model that editing reads through this table until they exist elsewhere: whether an
// object lies inside an annotation (its annotation group claimed), whether a note may be edited and
// whether a group is a drawing. An empty slot answers as a document without annotations, editable notes
// and drawing managers would. The current selection is read through the edit services of the document
// model (Edr_Services_getEdit); without them there is no selection.
struct Word_Edit_Services {
  long (*annotationOf)(Edr *document, Edr_Object *object, Edr_Object **annotation);
  int (*isEditableNote)(Edr *document, Edr_Object *note);
  int (*isDrawing)(Edr *document, Edr_Object *group);
};
// Installs a copy of the table (NULL empties it).
void Word_Edit_installServices(const Word_Edit_Services *services);

// The format's two tests of the editability walk: the selectability test may set the answer either way or
// leave it; the text-object test answers for a text object.
typedef long (*Word_Edit_SelectableFn)(Edr *document, Edr_Object *object, uint32_t *answer);
typedef long (*Word_Edit_TextEditableFn)(Edr *document, Edr_Object *text, uint32_t *answer);

// Removes the link look (underline type and colour) from the group's own style rule.
long Word_Edit_removeHyperlinkStyle(Edr *document, Edr_Object *group);
// Whether the object may be edited; the record, when given, learns what kind of object it is.
long Word_Edit_isEditable(Edr *document, Edr_Object *object, Word_Edit_SelectableFn selectable,
                          Word_Edit_TextEditableFn textEditable, uint32_t *editable, Edr_EditObjData *data);

// Indentation in levels of half an inch.
long Word_Edit_getIndentLevel(Word_Edit *context, Edr_Object *object, int32_t *level);
long Word_Edit_getMaxIndentLevel(Word_Edit *context, int32_t *level);
long Word_Edit_getIndent(Word_Edit *context, Edr_Object *object, int32_t *level, int32_t *highest);
long Word_Edit_setIndent(Word_Edit *context, Edr_Object *object, int32_t level);
long Word_Edit_getMarginLeft(Word_Edit *context, Edr_Object *paragraph, int withTextIndent, int32_t *length);
long Word_Edit_getTextIndent(Word_Edit *context, Edr_Object *paragraph, int32_t *length);

// The first group of the type at or below the start (claimed, NULL when none); pictures and drawings are
// neither matched nor entered with skipPictures.
long Word_EditUtils_getSuccessorOfType(Edr *document, Edr_Object *start, uint32_t type, int skipPictures,
                                       Edr_Object **group);
// The next run after the object, stepping into bookmarks and hyperlinks (claimed, NULL when none).
long Word_EditUtils_getNextTextSibling(Edr *document, Edr_Object *object, Edr_Object **group);
