// The word edit context: its hooks, the editability rules, indentation levels and the tree searches of
// the table editing.
#include "wordml/word_edit.h"

#include "pal/mem.h"

long Word_Edit_create(Edr *document, Word_Edit **context) {
  if (document == nullptr || context == nullptr) return Word_Edit_Err_BadArgument;
  auto *c = static_cast<Word_Edit *>(Pal_Mem_calloc(1, sizeof(Word_Edit)));
  *context = c;
  if (c == nullptr) return Word_Edit_Err_NoMemory;
  c->document = document;
  return 0;
}

void Word_Edit_destroy(Word_Edit *context) { Pal_Mem_free(context); }

long Word_Edit_updatePrivData(Word_Edit *context, Edr_Object *object, void *data, int32_t kind) {
  if (context == nullptr || data == nullptr) return Word_Edit_Err_BadArgument;
  if (object == nullptr) return Word_Edit_Err_BadObject;
  if (context->updatePrivData == nullptr) return 0;
  return context->updatePrivData(context->document, object, data, kind);
}

long Word_Edit_removePrivData(Word_Edit *context, Edr_Object *object, int32_t kind) {
  if (context == nullptr) return Word_Edit_Err_BadArgument;
  if (context->removePrivData == nullptr) return 0;
  return context->removePrivData(context->document, object, kind);
}

long Word_Edit_removeFieldCodeProperties(Word_Edit *context, Edr_Object *group) {
  if (context == nullptr || group == nullptr) return Word_Edit_Err_BadArgument;
  if (context->removeFieldCodeProperties == nullptr) return 0;
  return context->removeFieldCodeProperties(context->document, group);
}
