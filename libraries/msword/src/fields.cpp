// Fields of Word binary documents: runs whose first style carries a field type.
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "msword/edit.h"
#include "pal/mem.h"
#include "wordml/stsh.h"

long EdrParser_TextGroup_getFieldType(Edr *doc, Edr_Object *run, int32_t index, int32_t *type) {
  if (doc == nullptr || run == nullptr || type == nullptr) return 16;
  *type = msword_field::kNone;
  // The import keeps one occurrence of the field type per nesting level, outermost first, in the rule of
  // the run's first style.
  uint32_t atom = 0;
  long err = Edr_Obj_getGroupStyleByIndex(doc, run, 0, &atom);
  if (err != 0 || atom == 0) return err;
  int32_t valueType = 0;
  Word_Style_Value value{};
  err = Word_Style_getNthStyleValue(doc, atom, Edr_Style_PropertyType_WenaxWordFieldType, index, &valueType, &value);
  if (err != 0) return err;
  if (valueType == Word_Style_ValueString) Pal_Mem_free(value.string);
  if (valueType == Word_Style_ValueNumber) *type = value.number;
  return 0;
}

int EdrParser_TextGroup_isField(Edr *doc, Edr_Object *run) {
  int32_t type = msword_field::kNone;
  if (EdrParser_TextGroup_getFieldType(doc, run, 0, &type) != 0) return 0;
  return type != msword_field::kNone && type != msword_field::kNoneAlt;
}
