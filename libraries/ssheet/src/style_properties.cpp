// Single style properties added to rules.
#include "style_properties.h"

#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/errors.h"
#include "ssheet/palette.h"

namespace ssheet_internal {

namespace {

// Adds the property, which is freed afterwards whatever happens.
long addAndFree(Edr_StyleRule *rule, Edr_Style_Property *p) {
  // The result is kept before the property is destroyed, so a failed add still releases whatever
  // the property holds and the caller still gets the error. The rule has its own copy by then.
  long err = Edr_StyleRule_addProperty(rule, p);
  Edr_Style_destroyProperty(p);
  return err;
}

}  // namespace

long addKeyword(Edr_StyleRule *rule, int32_t id, uint16_t keyword) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, keyword);
  return addAndFree(rule, &p);
}

long addLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return addAndFree(rule, &p);
}

long addNumber(Edr_StyleRule *rule, int32_t id, int32_t number) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, id, number);
  return addAndFree(rule, &p);
}

long addColour(Edr_StyleRule *rule, int32_t id, uint32_t colour) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The packed colour is turned into the style library's own colour type first. The setter takes
  // it by address, and the local outlives the call.
  Edr_Style_Color c = SSheet_Colour_toStyle(colour);
  Edr_Style_setPropertyColor(&p, id, &c);
  return addAndFree(rule, &p);
}

long addString(Edr_StyleRule *rule, int32_t id, const char16_t *text) {
  // The property gets its own heap copy because addAndFree destroys the property, text included,
  // and the caller's text is const and stays the caller's.
  char16_t *copy = ustrdup(text);
  // Returning here is clean because the property isn't initialised yet, so there is nothing to
  // destroy.
  if (copy == nullptr) return ssheet_err::kNoMemory;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, id, copy, static_cast<int64_t>(ustrlen(copy)));
  return addAndFree(rule, &p);
}

long addTransform(Edr_StyleRule *rule, int32_t id, const Edr_Style_Matrix &matrix) {
  // As in addString, the property is given a heap block that goes when it is destroyed, so the
  // caller's matrix can't be passed directly.
  auto *copy = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
  if (copy == nullptr) return ssheet_err::kNoMemory;
  *copy = matrix;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyTransform(&p, id, copy);
  return addAndFree(rule, &p);
}

}  // namespace ssheet_internal
