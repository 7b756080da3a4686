// List membership records and the list-edit facade over the format's list handler.
#include "wordml/word_editlist.h"

#include "wordml/word_edit.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/editcallbacks.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "pal/mem.h"

#include <cstring>

namespace {

// 8 unless the object is a paragraph group; an error of the type query passes.
long checkParagraph(Word_Edit *context, Edr_Object *object) {
  uint32_t type = 0;
  // Both a failed query and a wrong type come back non-zero, so the getters below that cannot
  // report errors treat them alike and answer 0.
  long err = Edr_Obj_getGroupType(context->document, object, &type);
  if (err != 0) return err;
  return type == Wordml_Group_paragraph ? 0 : Word_Edit_Err_BadObject;
}

// Clears the flag first, so a handler that fails without writing leaves it at 0. The handler
// pointer is called without a test: listParagraph and Word_EditList_getMaxIndent check it before
// they come here.
long listFlag(Word_Edit *context, Edr_Object *paragraph, int32_t *isList) {
  *isList = 0;
  return context->isList(context, paragraph, isList);
}

// Whether the object, which must be a paragraph, is a list item; 9 without a list handler.
long listParagraph(Word_Edit *context, Edr_Object *paragraph, int32_t *isList) {
  long err = checkParagraph(context, paragraph);
  if (err != 0) return err;
  // Tested after the type, so an object that is no paragraph gives 8 even when no handler is
  // installed.
  if (context->isList == nullptr) return Word_Edit_Err_NoHandler;
  return listFlag(context, paragraph, isList);
}

}  // namespace

void Word_ListMembers_initialise(Word_ListMembers *members) {
  // Overwrites without freeing, so it suits a record that holds nothing yet. A filled one has to
  // go through Word_ListMembers_finalise.
  if (members != nullptr) *members = Word_ListMembers{};
}

void Word_ListMembers_finalise(Edr *document, Word_ListMembers *members) {
  if (document == nullptr || members == nullptr) return;
  // The handles can only be given back through the document, hence the early return that leaves
  // the record untouched without one. The reset at the end drops the freed pointers, so a second
  // call finds an empty record.
  Edr_HandleArray_finalise(document, &members->members);
  Pal_Mem_free(members->kinds);
  *members = Word_ListMembers{};
}

// Keeps two parallel arrays in step: members.items[i] and kinds[i] describe the same paragraph.
// With 2 members already there, the kinds grow to 3 entries (12 bytes), the paragraph is appended
// and kinds[2] is set.
long Word_ListMembers_add(Edr *document, Word_ListMembers *members, Edr_Object *paragraph, int32_t kind) {
  if (document == nullptr || members == nullptr) return Word_Edit_Err_BadArgument;
  if (paragraph == nullptr) return Word_Edit_Err_BadObject;
  const uint64_t count = members->members.count;
  // Keeps (count + 1) * sizeof(int32_t) from wrapping round, which would give a block too small
  // for the write to kinds[count].
  if (count >= SIZE_MAX / sizeof(int32_t)) return Word_Edit_Err_NoMemory;
  // The kinds grow by one entry at each addition.
  auto *kinds = static_cast<int32_t *>(Pal_Mem_realloc(members->kinds, sizeof(int32_t) * (count + 1)));
  if (kinds == nullptr) return Word_Edit_Err_NoMemory;
  // Stored before the handle is added, because the reallocation may already have released the old
  // block. If the addition then fails, the record still owns a valid pointer.
  members->kinds = kinds;
  long err = Edr_HandleArray_addItem(document, &members->members, paragraph);
  if (err != 0) return err;
  kinds[count] = kind;
  return 0;
}

int32_t Word_ListMembers_getType(const Word_ListMembers *members, Edr_Object *object) {
  if (members == nullptr || object == nullptr) return Word_ListMembers_NoLevel;
  // Compares object pointers in index order, so for a paragraph entered twice the first kind wins.
  // An object that is not in the list gives the same NoLevel as a null argument.
  for (uint64_t i = 0; i < members->members.count; i++)
    if (members->members.items[i] == object) return members->kinds[i];
  return Word_ListMembers_NoLevel;
}

// Checks the context, the property and the handler, then returns the handler's result unchanged.
// The object is passed on as given, without a paragraph check.
long Word_EditList_getListProp(Word_Edit *context, Edr_Object *object, Edr_ListProperty *property) {
  if (context == nullptr || property == nullptr) return Word_Edit_Err_BadArgument;
  if (context->getListProp == nullptr) return Word_Edit_Err_NoHandler;
  return context->getListProp(context, object, property);
}

long Word_EditList_setListProp(Word_Edit *context, Edr_Object *object, Edr_ListProperty *property) {
  if (context == nullptr || property == nullptr) return Word_Edit_Err_BadArgument;
  if (context->setListProp == nullptr) return Word_Edit_Err_NoHandler;
  return context->setListProp(context, object, property);
}

long Word_EditList_refresh(Word_Edit *context, Edr_Object *object) {
  if (context == nullptr) return Word_Edit_Err_BadArgument;
  if (object == nullptr) return Word_Edit_Err_BadObject;
  if (context->refreshList == nullptr) return Word_Edit_Err_NoHandler;
  return context->refreshList(context, object);
}

long Word_EditList_isList(Word_Edit *context, Edr_Object *object, int32_t *flag) {
  if (context == nullptr || flag == nullptr) return Word_Edit_Err_BadArgument;
  if (object == nullptr) return Word_Edit_Err_BadObject;
  long err = checkParagraph(context, object);
  if (err != 0) return err;
  if (context->isList == nullptr) return Word_Edit_Err_NoHandler;
  return context->isList(context, object, flag);
}

long Word_EditList_isFirstItem(Word_Edit *context, Edr_Object *paragraph, int32_t *flag) {
  if (context == nullptr || flag == nullptr) return Word_Edit_Err_BadArgument;
  *flag = 0;
  if (paragraph == nullptr) return Word_Edit_Err_BadObject;
  if (context->isFirstItem == nullptr) return Word_Edit_Err_NoHandler;
  int32_t isList = 0;
  long err = listParagraph(context, paragraph, &isList);
  // A paragraph outside a list returns 0 with the flag at 0, an ordinary "no". The handler is
  // asked about list items only.
  if (err != 0 || isList == 0) return err;
  return context->isFirstItem(context, paragraph, flag);
}

long Word_EditList_setIndent(Word_Edit *context, Edr_Object *paragraph, int32_t current, int32_t level) {
  if (context == nullptr) return Word_Edit_Err_BadArgument;
  if (paragraph == nullptr) return Word_Edit_Err_BadObject;
  if (context->setIndent == nullptr) return Word_Edit_Err_NoHandler;
  int32_t isList = 0;
  long err = listParagraph(context, paragraph, &isList);
  // A paragraph that is no list item is left alone and reported as success. The isList handler is
  // needed as well: setIndent on its own gives 9.
  if (err != 0 || isList == 0) return err;
  return context->setIndent(context, paragraph, current, level);
}

int32_t Word_EditList_getIndent(Word_Edit *context, Edr_Object *paragraph) {
  // There is no way to report an error here, so a missing handler and a bad argument both read as
  // 0. Unlike Word_EditList_getMaxIndent, this does not ask whether the paragraph is a list item.
  if (context == nullptr || paragraph == nullptr || context->getIndent == nullptr) return 0;
  if (checkParagraph(context, paragraph) != 0) return 0;
  return context->getIndent(context, paragraph);
}

int32_t Word_EditList_getMaxIndent(Word_Edit *context, Edr_Object *paragraph, int32_t width) {
  if (context == nullptr || paragraph == nullptr || context->getMaxIndent == nullptr || context->isList == nullptr)
    return 0;
  if (checkParagraph(context, paragraph) != 0) return 0;
  int32_t isList = 0;
  if (listFlag(context, paragraph, &isList) != 0 || isList == 0) return 0;
  return context->getMaxIndent(context, paragraph, width);
}

void Word_EditList_ResetStyle(Edr_ListProperty *property) {
  if (property == nullptr) return;
  // Changes the style alone: restart and start keep their values, and a kind other than 1 or 2
  // leaves the property as it was.
  if (property->kind == 1) property->style = Edr_Style_PropertyValue_Disc;
  if (property->kind == 2) property->style = Edr_Style_PropertyValue_Decimal;
}

int Word_EditList_isEqual(const Edr_ListProperty *a, const Edr_ListProperty *b) {
  if (a == nullptr || b == nullptr || a->kind != b->kind) return 0;
  // The kind decides which fields count. Two properties of kind 1 with the same style are equal
  // even if their starts are 1 and 5; with kind 2 those starts make them differ. A kind above 2 or
  // below 0 is unequal even to itself.
  switch (a->kind) {
    case 0:
      return 1;
    case 1:
      return a->style == b->style;
    case 2:
      return a->style == b->style && a->restart == b->restart && a->start == b->start;
    default:
      return 0;
  }
}

// The packages' list editing lands later; until then requests answer that no handler is installed.
void Wordml_Edit_registerListHandler(Word_Edit *) {}

namespace {
MsWord_Edit_RemoveListCopyFn g_listCopyRemover = nullptr;
}  // namespace

// One remover serves the whole process. Installing another replaces it, and null turns the removal
// off.
void MsWord_Edit_installListCopyRemover(MsWord_Edit_RemoveListCopyFn remover) { g_listCopyRemover = remover; }

long MsWord_Edit_removeListPrivData(Edr *document, Edr_Object *paragraph) {
  if (document == nullptr) return Word_Edit_Err_BadArgument;
  if (paragraph == nullptr) return Word_Edit_Err_BadObject;
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(document, paragraph, &data);
  // A paragraph without private data, or no installed remover, is a success with nothing done,
  // since err is 0 in both cases.
  if (err != 0 || data == nullptr || g_listCopyRemover == nullptr) return err;
  return g_listCopyRemover(document, paragraph, data);
}
