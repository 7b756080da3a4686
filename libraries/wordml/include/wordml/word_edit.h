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
