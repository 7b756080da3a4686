// The handlers of the block's own nodes: elements kept as hidden groups (the unprocessed node) and the root
// element of a SmartArt drawing part (the drawing node).
#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_tables.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "text/uconv.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr long kErrNullArgument = 16;

// The hidden group's inline rule: it is never laid out.
long hide(Edr *document, Edr_Object *group) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property display;
  Edr_Style_initialiseProperty(&display);
  Edr_Style_setPropertyType(&display, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_None);
  err = Edr_StyleRule_addProperty(rule, &display);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // The group takes the rule over, also when it fails.
  return Edr_Obj_setGroupInlineStyleRule(document, group, rule);
}

long keepAttribute(const Drml_GroupRecord &record, const char *name, const char *value) {
  char16_t *wideName = nullptr;
  char16_t *wideValue = nullptr;
  long err = Uconv_toUnicode(name, &wideName, Uconv_Utf8, record.context);
  if (err == 0) err = Uconv_toUnicode(value, &wideValue, Uconv_Utf8, record.context);
  if (err == 0) err = Edr_Obj_setW3CPropertyString(record.document, record.group, wideName, wideValue);
  Pal_Mem_free(wideName);
  Pal_Mem_free(wideValue);
  return err;
}

}  // namespace

void Drml_Common_unprocessedStart(Drml_Parser *frame, const char **attributes, Edr *document, WenaxContext *context,
                                  Edr_Object *parentGroup) {
  auto *record = static_cast<Drml_GroupRecord *>(Drml_Parser_userData(frame));
  if (Drml_Parser_checkError(frame, 0)) return;
  if (Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(Drml_GroupRecord)) || document == nullptr ||
      parentGroup == nullptr) {
    Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  record->document = document;
  record->context = context;
  if (Drml_Parser_checkError(
          frame, Edr_Primitive_group(document, parentGroup, Edr_InsertPosition_LastChild, 0, &record->group)))
    return;
  if (Drml_Parser_checkError(frame, hide(document, record->group))) return;
  const char *name = Drml_Parser_tagName(frame);
  Debug_printf("unprocessed %s\n", name);
  uint32_t type = 0;
  if (Drml_Parser_checkError(frame, Edr_Dict_addCharString(document, name, &type))) return;
  if (Drml_Parser_checkError(frame, Edr_Obj_setGroupType(document, record->group, type))) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (Drml_Parser_checkError(frame, keepAttribute(*record, attributes[i], attributes[i + 1]))) return;
}

void Drml_Common_unprocessedEnd(Drml_Parser *frame) {
  if (Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(Drml_GroupRecord))) return;
  auto *record = static_cast<Drml_GroupRecord *>(Drml_Parser_userData(frame));
  Edr_Obj_releaseHandle(record->document, record->group);
  record->group = nullptr;
}

void Drml_unprocessedStart(Drml_Parser *frame, const char **attributes) {
  // The frame above is a shape or another kept element: both records begin with document, context and group.
  Drml_Parser *parent = Drml_Parser_parent(frame);
  const Drml_GroupRecord *above =
      parent != nullptr && Drml_Parser_userDataSize(parent) >= static_cast<int64_t>(sizeof(Drml_GroupRecord))
          ? static_cast<const Drml_GroupRecord *>(Drml_Parser_userData(parent))
          : nullptr;
  if (above == nullptr) {
    if (!Drml_Parser_checkError(frame, 0)) Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  Drml_Common_unprocessedStart(frame, attributes, above->document, above->context, above->group);
}

void Drml_unprocessedEnd(Drml_Parser *frame) { Drml_Common_unprocessedEnd(frame); }

void Drml_drawingStart(Drml_Parser *frame, const char **) {
  Drml_Parser *caller = Drml_Parser_getCallerParser(frame);
  // Both records must have room for a shape context: the caller is a frame of another parse.
  constexpr auto kContextBytes = static_cast<int64_t>(offsetof(Drml_ShapeRecord, table));
  if (caller == nullptr || Drml_Parser_userDataSize(caller) < kContextBytes ||
      Drml_Parser_userDataSize(frame) < kContextBytes) {
    Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  // Only the shape context: the graphic frame keeps owning its group handle and rules, hence no end callback.
  auto *own = static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
  const auto *frameRecord = static_cast<const Drml_ShapeRecord *>(Drml_Parser_userData(caller));
  own->document = frameRecord->document;
  own->context = frameRecord->context;
  own->group = frameRecord->group;
  own->attributeRule = frameRecord->attributeRule;
  own->inlineRule = frameRecord->inlineRule;
  own->placeholderIndex = frameRecord->placeholderIndex;
  own->placeholderType = frameRecord->placeholderType;
}
